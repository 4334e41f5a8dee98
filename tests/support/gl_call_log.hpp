// A record of the OpenGL calls the viewer's code makes, taken on the real context.
#pragma once

#include <string>
#include <vector>

// While one exists, every call the viewer's code makes to one of the OpenGL functions it
// uses anywhere is recorded by name, then passed on to the driver unchanged. epoxy calls
// OpenGL through one function pointer per entry point; a recorder takes its place.
class GlCallLog {
public:
    GlCallLog();
    ~GlCallLog();
    GlCallLog(const GlCallLog&) = delete;
    GlCallLog& operator=(const GlCallLog&) = delete;

    const std::vector<std::string>& calls() const { return calls_; }

private:
    std::vector<std::string> calls_;
};
