// Shader sources that take the driver's compiler down or hold it up: a stack overflow, a
// memory blow-up, a compile that runs for minutes.
#pragma once

#include <string>

// A fragment shader whose one expression has `terms` terms: 20,000 overflow the stack of
// Mesa's compiler (SIGSEGV).
inline std::string deepExpression(int terms) {
    std::string sum = "1.0";
    for (int i = 1; i < terms; ++i) sum += "+1.0";
    return "#version 450 core\nout vec4 fragColour;\nvoid main() {\n    float x = " + sum +
           ";\n    fragColour = vec4(x);\n}\n";
}

// A fragment shader of `count` macros, each twice the one before: 15 overflow the stack of
// Mesa's preprocessor (SIGSEGV) in 350 bytes; 30 ask for far more memory than any machine
// has, in 750.
inline std::string doublingDefines(int count) {
    std::string source = "#version 450 core\nout vec4 fragColour;\n#define A0 1.0\n";
    for (int i = 1; i <= count; ++i) {
        source += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + "+A" +
                  std::to_string(i - 1) + "\n";
    }
    return source + "void main() { fragColour = vec4(A" + std::to_string(count) + "); }\n";
}

// A fragment shader with two compile errors on each of `lines` lines: Mesa's compile time
// grows with the square of the errors, to minutes for 100,000 lines.
inline std::string manyErrors(int lines) {
    std::string source = "#version 450 core\nout vec4 fragColour;\nvoid main() {\n";
    for (int i = 0; i < lines; ++i) source += "    x" + std::to_string(i) + " = 1;\n";
    return source + "}\n";
}
