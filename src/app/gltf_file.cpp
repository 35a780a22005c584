// The binary glTF file of an export: meshes from the recorded display lists,
// materials, embedded pictures, accessors and the GLB container.
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/gltf_file.h"
#include "capture/capture.h"
#include "geometry/geometry.h"
#include "image/image.h"

// Turns recorded display lists into glTF JSON fragments and one binary buffer, then packs both
// into a GLB. A list is flattened into triangle and line primitives grouped by look, whose corners
// go through gltf_float_accessor into the buffer and whose looks become materials and textures.
// Everything is gathered in one GltfFile, where objects refer to each other by index, so entries
// are appended and must not be reordered or removed. gltf_glb works on a copy of the buffer and
// has to come after all additions.
std::string json_number(double v) {
  if (!std::isfinite(v)) return "0";
  char text[32];
  snprintf(text, sizeof text, "%.9g", v);
  return text;
}

std::string json_floats(const float *v, int n) {
  std::string out = "[";
  for (int i = 0; i < n; i++) out += (i ? "," : "") + json_number(double(v[i]));
  return out + "]";
}

std::string json_text(const std::string &s) {
  std::string out = "\"";
  // The unsigned type matters: as negative chars, UTF-8 bytes from 0x80 up would pass the control
  // character test below.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

namespace {

constexpr int kArrayBuffer = 34962;
constexpr int kFloat = 5126;

// Pads the buffer before taking the offset, so floats stay aligned even after a PNG of odd length:
// at 10 bytes, the next view starts at 12. The padding belongs to no view's byteLength.
int add_view(GltfFile &f, const std::string &bytes, int target) {
  while (f.bin.size() % 4) f.bin.push_back('\0');
  std::string view = "{\"buffer\":0,\"byteOffset\":" + std::to_string(f.bin.size()) +
                     ",\"byteLength\":" + std::to_string(bytes.size());
  // Zero means no target, as for pictures and animation data.
  if (target) view += ",\"target\":" + std::to_string(target);
  f.bin += bytes;
  f.buffer_views.push_back(view + "}");
  return int(f.buffer_views.size()) - 1;
}

const char *accessor_type(int comps) {
  switch (comps) {
    case 1: return "SCALAR";
    case 2: return "VEC2";
    case 3: return "VEC3";
    default: return "VEC4";
  }
}

}  // namespace

int gltf_float_accessor(GltfFile &f, const std::vector<float> &data, int comps, AccessorUse use) {
  std::string bytes(reinterpret_cast<const char *>(data.data()), data.size() * sizeof(float));
  int view = add_view(f, bytes, use == AccessorUse::vertices ? kArrayBuffer : 0);
  // 12 floats with comps 3 make 4 elements; data should hold whole elements.
  size_t count = data.size() / size_t(comps);
  std::string a = "{\"bufferView\":" + std::to_string(view) + ",\"componentType\":" + std::to_string(kFloat) +
                  ",\"count\":" + std::to_string(count) + ",\"type\":\"" + accessor_type(comps) + "\"";
  if (use != AccessorUse::key_values) {
    // The bounds start from the first element, so data must hold at least comps floats here.
    // add_mesh ensures this for positions by skipping empty primitives.
    std::vector<float> lo(data.begin(), data.begin() + comps), hi = lo;
    for (size_t i = 0; i < data.size(); i++) {
      // The remainder picks the component: with comps 3, value 7 is a y, as 7 % 3 is 1.
      lo[i % comps] = std::min(lo[i % comps], data[i]);
      hi[i % comps] = std::max(hi[i % comps], data[i]);
    }
    a += ",\"min\":" + json_floats(lo.data(), comps) + ",\"max\":" + json_floats(hi.data(), comps);
  }
  f.accessors.push_back(a + "}");
  return int(f.accessors.size()) - 1;
}

namespace {

// ---- Materials and pictures ----

float unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// Embeds a picture as PNG once per address and returns its texture index, or -1 when it yields no
// texels.
int picture_texture(GltfFile &f, const void *picture) {
  auto known = f.texture_by_picture.find(picture);
  if (known != f.texture_by_picture.end()) return known->second;
  const Image *im = static_cast<const Image *>(picture);
  int texture = -1;
  std::vector<unsigned char> texels = image_texels_rgba(im);
  if (!texels.empty()) {
    std::vector<unsigned char> png = png_encode(texels.data(), im->cols, im->rows, 4);
    int view = add_view(f, std::string(png.begin(), png.end()), 0);
    f.images.push_back("{\"bufferView\":" + std::to_string(view) + ",\"mimeType\":\"image/png\"" +
                       (im->name ? ",\"name\":" + json_text(im->name) : std::string()) + "}");
    // Sampler 0 is the single one document_json writes when there are textures.
    f.textures.push_back("{\"sampler\":0,\"source\":" + std::to_string(f.images.size() - 1) + "}");
    texture = int(f.textures.size()) - 1;
  }
  // Failures are remembered too, so a picture without texels is not tried again.
  f.texture_by_picture[picture] = texture;
  return texture;
}

// What a primitive's material is made of.
struct Look {
  bool lines = false;
  float colour[4] = {1, 1, 1, 1};  // base colour; lines: the colour they show
  float glow[3] = {0, 0, 0};       // emission
  const void *picture = nullptr;
};

// Lines show their emission where they have one (captions, outlines), else
// their diffuse colour; both are given, so that lit and unlit renderers agree.
Look batch_look(const RecordedBatch &b) {
  Look look;
  look.lines = b.mode == GL_LINES;
  bool glows = b.emission[0] > 0 || b.emission[1] > 0 || b.emission[2] > 0;
  for (int i = 0; i < 4; i++) look.colour[i] = unit(b.diffuse[i]);
  for (int i = 0; i < 3; i++) look.glow[i] = unit(b.emission[i]);
  if (look.lines) {
    // A line with grey diffuse and yellow emission becomes yellow in both colour and glow.
    if (glows) std::copy(look.glow, look.glow + 3, look.colour);
    // Lines are made opaque whatever their diffuse alpha, which keeps material_of from blending
    // them.
    look.colour[3] = 1;
    std::copy(look.colour, look.colour + 3, look.glow);
  }
  look.picture = b.picture;
  return look;
}

// Equal keys mean one shared primitive and one shared material. The letter keeps lines apart from
// triangles of the same colours, since a primitive has a single mode; the picture counts by its
// address.
std::string look_key(const Look &l) {
  return json_floats(l.colour, 4) + json_floats(l.glow, 3) + (l.lines ? "L" : "T") +
         std::to_string(reinterpret_cast<uintptr_t>(l.picture));
}

// A picture shows unlit, as the viewer's replace mode shows it: black base,
// the picture as emission.
int material_of(GltfFile &f, const Look &l) {
  std::string key = look_key(l);
  auto known = f.material_by_key.find(key);
  if (known != f.material_by_key.end()) return known->second;
  // A picture without texels gives -1 and the material falls back to the plain colours.
  int texture = l.picture ? picture_texture(f, l.picture) : -1;
  std::string m = "{\"pbrMetallicRoughness\":{";
  if (texture >= 0) {
    const float black_base[4] = {0, 0, 0, 1};
    m += "\"baseColorFactor\":" + json_floats(black_base, 4);
  } else {
    m += "\"baseColorFactor\":" + json_floats(l.colour, 4);
  }
  m += ",\"metallicFactor\":0,\"roughnessFactor\":1}";
  if (texture >= 0) {
    // The factor multiplies the texture and is black by default, so without it the picture would
    // not show.
    m += ",\"emissiveTexture\":{\"index\":" + std::to_string(texture) + "},\"emissiveFactor\":[1,1,1]";
  } else if (l.glow[0] > 0 || l.glow[1] > 0 || l.glow[2] > 0) {
    m += ",\"emissiveFactor\":" + json_floats(l.glow, 3);
  }
  // A cone's alpha of 0.5 blends, while 0.995 counts as opaque. Textured materials stay opaque.
  if (texture < 0 && l.colour[3] < 0.99f) m += ",\"alphaMode\":\"BLEND\"";
  f.materials.push_back(m + "}");
  f.material_by_key[key] = int(f.materials.size()) - 1;
  return f.material_by_key[key];
}

// ---- Meshes from recorded lists ----

struct Primitive {
  Look look;
  // Parallel arrays, one entry per corner: three floats of position and normal, two of texcoord.
  // Lines leave normal and texcoord empty, and triangles without a picture leave texcoord empty.
  std::vector<float> position, normal, texcoord;
};

using Matrix = std::array<float, 16>;

// Column-major product a * b: b acts on a point first, then a. A nested copy's matrix therefore
// goes on the right.
Matrix multiply(const Matrix &a, const float b[16]) {
  Matrix out{};
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++)
      for (int k = 0; k < 4; k++) out[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
  return out;
}

// With w = 1 the translation in m[12..14] applies, with w = 0 it does not: for a shift of 5 along
// x, (1, 0, 0) becomes (6, 0, 0) as a point but stays (1, 0, 0) as a normal. out must not overlap
// p, which is read again for each row.
void transform(const Matrix &m, const float p[3], float w, float out[3]) {
  for (int r = 0; r < 3; r++) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * w;
}

// Unit length, or the triangle's own normal where the recorded one is zero.
void unit_normal(float n[3], const float fallback[3]) {
  float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Written as a negated comparison so that a NaN length takes the fallback too.
  if (!(len > 1e-6f) || !std::isfinite(len)) {
    std::copy(fallback, fallback + 3, n);
    return;
  }
  for (int i = 0; i < 3; i++) n[i] /= len;
}

// Bakes the matrices of a list and its nested copies into the corners and gathers them by look, so
// batches of equal look share a primitive even across copies. Start a fresh one for each mesh, as
// prims and reach accumulate.
struct Flattener {
  std::map<std::string, Primitive> prims;
  float reach = 0;

  void corner(Primitive &p, const Matrix &m, const RecordedVertex &v, const float face[3]) {
    float pos[3], n[3];
    transform(m, v.p, 1, pos);
    p.position.insert(p.position.end(), pos, pos + 3);
    reach = std::max(reach, std::sqrt(pos[0] * pos[0] + pos[1] * pos[1] + pos[2] * pos[2]));
    // Lines stop here, and primitive_json leaves out the attributes whose arrays stay empty.
    if (p.look.lines) return;
    transform(m, v.n, 0, n);
    unit_normal(n, face);
    p.normal.insert(p.normal.end(), n, n + 3);
    if (p.look.picture) p.texcoord.insert(p.texcoord.end(), v.st, v.st + 2);
  }

  void triangle(Primitive &p, const Matrix &m, const RecordedVertex &a, const RecordedVertex &b,
                const RecordedVertex &c) {
    float pa[3], pb[3], pc[3], face[3] = {0, 0, 1};
    transform(m, a.p, 1, pa), transform(m, b.p, 1, pb), transform(m, c.p, 1, pc);
    const float u[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    const float w[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
    // Cross product of two edges after transformation, so the face normal is in the mesh's space:
    // corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1). Its length is zero for a degenerate
    // triangle.
    float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(len > 0) || !std::isfinite(len)) return;  // nothing to see, and no face to light
    for (int i = 0; i < 3; i++) face[i] = n[i] / len;
    corner(p, m, a, face), corner(p, m, b, face), corner(p, m, c, face);
  }

  void batch(const RecordedBatch &b, const Matrix &m) {
    Look look = batch_look(b);
    // Finds or creates the primitive. An unhandled mode adds no corners and leaves it empty, for
    // add_mesh to skip.
    Primitive &p = prims[look_key(look)];
    p.look = look;
    const std::vector<RecordedVertex> &v = b.v;
    const float none[3] = {0, 0, 1};
    if (b.mode == GL_LINES) {
      // The bound drops an odd last vertex; the triangle and quad loops likewise ignore an
      // incomplete tail. The normal passed is unused for lines.
      for (size_t i = 0; i + 1 < v.size(); i += 2) corner(p, m, v[i], none), corner(p, m, v[i + 1], none);
    } else if (b.mode == GL_TRIANGLES) {
      for (size_t i = 0; i + 2 < v.size(); i += 3) triangle(p, m, v[i], v[i + 1], v[i + 2]);
    } else if (b.mode == GL_QUADS) {
      for (size_t i = 0; i + 3 < v.size(); i += 4) {
        // The quad is split along the diagonal from its first to its third corner, and both halves
        // keep its winding.
        triangle(p, m, v[i], v[i + 1], v[i + 2]);
        triangle(p, m, v[i], v[i + 2], v[i + 3]);
      }
    }
  }

  // Copies nest no deeper than the definition builder admits; the bound only
  // guards a list that would call itself.
  void list(int dlist, const Matrix &m, int depth) {
    auto found = QZ_recorded_lists.find(dlist);
    if (found == QZ_recorded_lists.end() || depth > 64) return;
    // Mode -1 marks a nested copy rather than geometry: call names the list and matrix places it
    // within this one.
    for (const RecordedBatch &b : found->second.batches) {
      if (b.mode == -1)
        list(b.call, multiply(m, b.matrix), depth + 1);
      else
        batch(b, m);
    }
  }
};

// Corners are written out in full, so there are no indices. The modes 1 and 4 are lines and
// triangles, numbered as in OpenGL.
std::string primitive_json(GltfFile &f, const Primitive &p) {
  std::string attributes =
      "\"POSITION\":" + std::to_string(gltf_float_accessor(f, p.position, 3, AccessorUse::vertices));
  if (!p.normal.empty())
    attributes += ",\"NORMAL\":" + std::to_string(gltf_float_accessor(f, p.normal, 3, AccessorUse::vertices));
  if (!p.texcoord.empty())
    attributes +=
        ",\"TEXCOORD_0\":" + std::to_string(gltf_float_accessor(f, p.texcoord, 2, AccessorUse::vertices));
  return "{\"attributes\":{" + attributes + "},\"material\":" + std::to_string(material_of(f, p.look)) +
         ",\"mode\":" + (p.look.lines ? "1" : "4") + "}";
}

int add_mesh(GltfFile &f, const std::vector<Primitive> &prims) {
  std::string body;
  for (const Primitive &p : prims) {
    if (p.position.empty()) continue;
    body += (body.empty() ? "" : ",") + primitive_json(f, p);
  }
  // No mesh is added when no primitive has corners; callers must handle the -1.
  if (body.empty()) return -1;
  f.meshes.push_back("{\"primitives\":[" + body + "]}");
  return int(f.meshes.size()) - 1;
}

}  // namespace

// reach must not be null: it is written even when the result is -1, and is then 0.
int gltf_list_mesh(GltfFile &f, int dlist, float *reach) {
  Flattener flat;
  const Matrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  flat.list(dlist, identity, 0);
  std::vector<Primitive> prims;
  for (auto &entry : flat.prims) prims.push_back(std::move(entry.second));
  *reach = flat.reach;
  return add_mesh(f, prims);
}

int gltf_beam_mesh(GltfFile &f, const float rgb[3], bool cone, float width) {
  Primitive p;
  p.look.lines = !cone;
  for (int i = 0; i < 3; i++) p.look.colour[i] = p.look.glow[i] = unit(rgb[i]);
  p.look.colour[3] = cone ? 0.5f : 1.0f;
  // The width is baked into the cone's corners, so it must be part of the key; lines of different
  // widths also get separate meshes.
  std::string key = look_key(p.look) + json_number(double(width));
  auto known = f.beam_mesh_by_key.find(key);
  if (known != f.beam_mesh_by_key.end()) return known->second;
  if (cone) {
    // Open at its base, seen from both sides as the viewer draws it: each
    // face is given once in either winding.
    const int steps = 48;
    float radius = 0.3f * width;
    for (int k = 0; k < steps; k++) {
      // Each step spans 7.5 degrees, and the last one closes the circle at a full turn.
      float a0 = 6.2831853f * float(k) / steps, a1 = 6.2831853f * float(k + 1) / steps;
      const float tip[3] = {0, 0, 0};
      const float b0[3] = {radius * std::cos(a0), radius * std::sin(a0), 1};
      const float b1[3] = {radius * std::cos(a1), radius * std::sin(a1), 1};
      const float *order[2][3] = {{tip, b0, b1}, {tip, b1, b0}};
      for (const auto &tri : order) {
        const float *a = tri[0], *b = tri[1], *c = tri[2];
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        const float up[3] = {0, 0, 1};
        // With width 0 the base corners coincide and the cross product is zero, so the normal
        // becomes up.
        unit_normal(n, up);
        for (const float *corner : tri) {
          p.position.insert(p.position.end(), corner, corner + 3);
          p.normal.insert(p.normal.end(), n, n + 3);
        }
      }
    }
  } else {
    p.position = {0, 0, 0, 0, 0, 1};
  }
  int mesh = add_mesh(f, {p});
  f.beam_mesh_by_key[key] = mesh;
  return mesh;
}

namespace {

// Gives a member with its leading comma, so something must precede it in the object. An empty list
// gives nothing, as glTF allows no empty arrays.
std::string json_array(const char *name, const std::vector<std::string> &items) {
  if (items.empty()) return "";
  std::string out = std::string(",\"") + name + "\":[";
  for (size_t i = 0; i < items.size(); i++) out += (i ? "," : "") + items[i];
  return out + "]";
}

// Lowest byte first, as GLB requires on any host: 0x01020304 is written as 04 03 02 01.
void put_u32(std::string &out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(char((v >> (8 * i)) & 0xff));
}

std::string document_json(const GltfFile &f, size_t bin_size) {
  std::string roots;
  for (size_t i = 0; i < f.roots.size(); i++) roots += (i ? "," : "") + std::to_string(f.roots[i]);
  std::string j = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"QZ3D glTF export\"},\"scene\":0";
  j += ",\"scenes\":[{\"nodes\":[" + roots + "]" +
       (f.scene_extras.empty() ? "" : ",\"extras\":" + f.scene_extras) + "}]";
  j += json_array("nodes", f.nodes) + json_array("meshes", f.meshes) + json_array("materials", f.materials);
  j += json_array("cameras", f.cameras) + json_array("images", f.images) + json_array("textures", f.textures);
  if (!f.textures.empty()) j += ",\"samplers\":[{\"magFilter\":9728,\"minFilter\":9728,\"wrapS\":10497,\"wrapT\":10497}]";
  if (!f.channels.empty()) {
    // These samplers sit inside the animation and are separate from the texture samplers above.
    j += ",\"animations\":[{\"name\":\"scene\"" + json_array("channels", f.channels) +
         json_array("samplers", f.samplers) + "}]";
  }
  j += json_array("accessors", f.accessors) + json_array("bufferViews", f.buffer_views);
  if (bin_size) j += ",\"buffers\":[{\"byteLength\":" + std::to_string(bin_size) + "}]";
  return j + "}";
}

}  // namespace

std::string gltf_glb(const GltfFile &f) {
  std::string bin = f.bin;
  while (bin.size() % 4) bin.push_back('\0');
  // The buffer is padded first because the JSON states its length. The JSON is then padded with
  // spaces, which keep it valid.
  std::string json = document_json(f, bin.size());
  while (json.size() % 4) json.push_back(' ');
  std::string out = "glTF";
  put_u32(out, 2);
  // Counts the file header, each chunk's 8-byte header and the padded contents: 100 bytes of JSON
  // and 40 of binary give 12 + 8 + 100 + 8 + 40 = 168.
  put_u32(out, uint32_t(12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size())));
  put_u32(out, uint32_t(json.size()));
  out += "JSON" + json;
  if (!bin.empty()) {
    put_u32(out, uint32_t(bin.size()));
    // The explicit length keeps the zero byte of the chunk type, which a plain C string would
    // lose.
    out += std::string("BIN\0", 4) + bin;
  }
  return out;
}
