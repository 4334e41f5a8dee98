#version 450 core
// Physically based shading as glTF defines its metallic-roughness materials: a GGX
// microfacet highlight with Smith's shadowing and Schlick's Fresnel, over a Lambert diffuse
// that metals lack. Colour maps hold sRGB values and are decoded to linear light first; the
// sum is tone-mapped and encoded as sRGB for the window at the end.

uniform vec3 light_amb;
uniform vec3 light_spec;  // the light's colour: the radiance reaching the surface
uniform vec3 light_pos;   // world coordinates, like eye
uniform vec3 eye;

uniform sampler2D diff_map;   // base colour, sRGB
uniform sampler2D norm_map;   // tangent-space normals
uniform sampler2D rough_map;  // G: roughness, B: metalness, both linear
uniform sampler2D emit_map;   // emitted colour, sRGB; black when the material has none
uniform sampler2D occl_map;   // R: ambient occlusion
uniform float mat_metal;      // metalness factor, 0 to 1
uniform float mat_rough;      // roughness factor, 0 to 1
uniform vec3 mat_emit;        // emission factor

in vec3 worldPosition;
in vec3 worldNormal;
in vec3 worldTangent;
in float tangentSign;
in vec2 texCoord;

out vec4 fragColour;

const float PI = 3.14159265;

// The sRGB transfer function, undone: the stored value to linear light.
vec3 fromSrgb(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(0.04045, c));
}

vec3 toSrgb(vec3 c) {
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c));
}

void main() {
    vec3 n = normalize(worldNormal);
    vec3 t = worldTangent - n * dot(n, worldTangent);
    if (dot(t, t) > 1e-12) {
        t = normalize(t);
        vec3 b = cross(n, t) * tangentSign;
        n = normalize(mat3(t, b, n) * (texture(norm_map, texCoord).xyz * 2.0 - 1.0));
    }
    vec3 l = normalize(light_pos - worldPosition);
    vec3 v = normalize(eye - worldPosition);
    vec3 h = normalize(l + v);
    float nl = max(dot(n, l), 0.0), nv = max(dot(n, v), 1e-4), nh = max(dot(n, h), 0.0);

    vec3 base = fromSrgb(texture(diff_map, texCoord).rgb);
    vec3 mr = texture(rough_map, texCoord).rgb;
    float roughness = clamp(mat_rough * mr.g, 0.04, 1.0);
    float metalness = clamp(mat_metal * mr.b, 0.0, 1.0);

    // GGX distribution of the microfacets' normals, with alpha = roughness squared.
    float a2 = roughness * roughness * roughness * roughness;
    float d = nh * nh * (a2 - 1.0) + 1.0;
    float distribution = a2 / (PI * d * d);
    // Smith's shadowing and masking, Schlick's approximation for direct light.
    float k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
    float geometry = nl / (nl * (1.0 - k) + k) * nv / (nv * (1.0 - k) + k);
    // Schlick's Fresnel: 4 % reflectance for dielectrics, the base colour for metals.
    vec3 f0 = mix(vec3(0.04), base, metalness);
    vec3 fresnel = f0 + (1.0 - f0) * pow(1.0 - max(dot(h, v), 0.0), 5.0);

    vec3 specular = distribution * geometry * fresnel / (4.0 * nv * max(nl, 1e-4));
    vec3 diffuse = (1.0 - fresnel) * (1.0 - metalness) * base / PI;
    // PI: a white diffuse surface facing a light of colour 1 shows 1.
    vec3 colour = (diffuse + specular) * light_spec * PI * nl;
    colour += light_amb * base * texture(occl_map, texCoord).r;
    // glTF's emission: the factor times the texture.
    colour += mat_emit * fromSrgb(texture(emit_map, texCoord).rgb);

    // Reinhard's tone map keeps highlights above 1 from clipping, then sRGB for display.
    fragColour = vec4(toSrgb(colour / (colour + 1.0)), 1.0);
}
