// The binary glTF 2.0 file an export writes (gltf_file.cpp): its JSON objects
// are kept as text in their arrays, beside one binary buffer. Private to app/.
#pragma once

#include <map>
#include <string>
#include <vector>

struct GltfFile {
  std::string bin;
  std::vector<std::string> buffer_views, accessors, meshes, materials, nodes, images, textures, cameras;
  std::vector<std::string> channels, samplers;  // of the one animation
  std::vector<int> roots;                       // the scene's top nodes
  std::string scene_extras;                     // JSON object, or empty
  std::map<std::string, int> material_by_key;
  std::map<const void *, int> texture_by_picture;
  std::map<int, int> mesh_by_list;  // -1: the list draws nothing
  std::map<std::string, int> beam_mesh_by_key;
};

// Numbers and names as JSON text; a value that is not finite is written as 0.
std::string json_number(double v);
std::string json_floats(const float *v, int n);
std::string json_text(const std::string &s);

// An accessor of data.size() / comps elements of comps floats each (1, 3 or
// 4). Vertex data gets its view the vertex target and its bounds; animation
// inputs get bounds only.
enum class AccessorUse { vertices, key_times, key_values };
int gltf_float_accessor(GltfFile &f, const std::vector<float> &data, int comps, AccessorUse use);

// The mesh of what a recorded list draws, its nested copies included, and
// the largest distance of its corners from the origin; -1 when it draws
// nothing. Each list is converted once.
int gltf_list_mesh(GltfFile &f, int dlist, float *reach);
// The mesh of a beam from the origin to (0, 0, 1) in its colour: a line, or
// a cone of base radius 0.3 * width with its apex at the origin.
int gltf_beam_mesh(GltfFile &f, const float rgb[3], bool cone, float width);

// The whole file: header, JSON chunk and binary chunk.
std::string gltf_glb(const GltfFile &f);
