// glTF export: the viewer's own simulation is stepped frame by frame without
// drawing, and what each frame would show (instances, beams, the camera) is
// sampled into animation keys, of which only those that the straight way
// between their neighbours does not already give are kept.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app.h"
#include "app/gltf_file.h"
#include "geometry/geometry.h"
#include "input/streams.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "text/text.h"
#include "timeline/timeline.h"

char QZ_gltf_path[QZ_PATH_SIZE] = "";

void gltf_reset() { QZ_gltf_path[0] = 0; }

namespace {

using Vec = std::array<float, 4>;  // 3 used for translations and scales

// ---- Keys ----

struct Key {
  float t;
  Vec v;
};

// Angle between two unit quaternions.
float turn_between(const Vec &a, const Vec &b) {
  double dot = std::fabs(double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2] + double(a[3]) * b[3]);
  return float(2 * std::acos(std::min(1.0, dot)));
}

Vec lerp(const Vec &a, const Vec &b, float u) {
  Vec out;
  for (int i = 0; i < 4; i++) out[i] = a[i] + (b[i] - a[i]) * u;
  return out;
}

Vec slerp(const Vec &a, const Vec &b, float u) {
  double dot = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2] + double(a[3]) * b[3];
  dot = std::clamp(dot, -1.0, 1.0);
  double angle = std::acos(dot);
  if (angle < 1e-6) return lerp(a, b, u);
  double wa = std::sin((1 - u) * angle) / std::sin(angle), wb = std::sin(u * angle) / std::sin(angle);
  Vec out;
  for (int i = 0; i < 4; i++) out[i] = float(wa * a[i] + wb * b[i]);
  return out;
}

// The keys of one animated value. A sample is held back while the straight
// way from the last kept key to the newest sample passes every held sample
// within the tolerance; the run is capped (a key at least every kLongestRun
// samples) so that checking it costs little.
constexpr size_t kLongestRun = 32;

// The held samples, inside the channel: every sample of every instance
// touches them, and a heap block apiece would cost a cache miss apiece.
struct HeldRun {
  std::array<Key, kLongestRun> k;
  size_t n = 0;
  const Key *begin() const { return k.data(); }
  const Key *end() const { return k.data() + n; }
  bool empty() const { return n == 0; }
  size_t size() const { return n; }
  const Key &back() const { return k[n - 1]; }
  void clear() { n = 0; }
  void push_back(const Key &key) { k[n++] = key; }
};
struct Channel {
  bool rotation = false;
  float tolerance = 0;
  std::vector<Key> keys;
  Key kept{};             // keys.back(), beside the held run
  HeldRun held;
  bool held_flat = true;  // every held sample equals the last kept key

  void keep(const Key &k) {
    keys.push_back(k);
    kept = k;
  }
  bool straight_to(const Key &c) const {
    const Key &a = kept;
    if (held_flat && c.v == a.v) return true;
    if (rotation) {
      for (const Key &b : held)
        if (turn_between(slerp(a.v, c.v, (b.t - a.t) / (c.t - a.t)), b.v) > tolerance) return false;
      return true;
    }
    // The straight way, unrolled: this runs for every sample of every moving instance.
    const float per_second = 1.0f / (c.t - a.t), limit = tolerance * tolerance;
    const float d0 = c.v[0] - a.v[0], d1 = c.v[1] - a.v[1], d2 = c.v[2] - a.v[2];
    for (const Key &b : held) {
      float u = (b.t - a.t) * per_second;
      float e0 = a.v[0] + d0 * u - b.v[0], e1 = a.v[1] + d1 * u - b.v[1], e2 = a.v[2] + d2 * u - b.v[2];
      if (e0 * e0 + e1 * e1 + e2 * e2 > limit) return false;
    }
    return true;
  }
  void keep_held() {
    if (held.empty()) return;
    keep(held.back());
    held.clear();
    held_flat = true;
  }
  void add(float t, const Vec &v) {
    if (keys.empty()) {
      keep({t, v});
      return;
    }
    Key c{t, v};
    if (held.size() >= kLongestRun || !straight_to(c)) keep_held();
    held_flat = held_flat && v == kept.v;
    held.push_back(c);
  }
  // A change the viewer makes between two frames: the old value holds up to
  // just before t.
  void jump(float t, const Vec &v) {
    if (keys.empty() || v == (held.empty() ? kept.v : held.back().v)) {
      add(t, v);
      return;
    }
    keep_held();
    float before = std::nextafter(t, -INFINITY);
    if (before > kept.t) keep({before, kept.v});
    keep({t, v});
  }
  void finish() { keep_held(); }
  void sample(bool is_jump, float t, const Vec &v) {
    if (is_jump)
      jump(t, v);
    else
      add(t, v);
  }
  bool changes() const {
    for (const Key &k : keys)
      if (k.v != keys.front().v) return true;
    return false;
  }
};

// Values that only ever change at once: a key where the value changes.
struct StepChannel {
  std::vector<Key> keys;
  void add(float t, const Vec &v) {
    if (keys.empty() || keys.back().v != v) keys.push_back({t, v});
  }
  bool changes() const { return keys.size() > 1; }
};

// ---- Rotations ----

Vec quat_multiply(const Vec &a, const Vec &b) {  // x, y, z, w
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

Vec axis_turn(int axis, float degrees) {
  double half = double(degrees) * 3.14159265358979 / 360;
  Vec q = {0, 0, 0, float(std::cos(half))};
  q[size_t(axis)] = float(std::sin(half));
  return q;
}

Vec unit_quat(Vec q) {
  double len = std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3]);
  if (!(len > 0) || !std::isfinite(len)) return {0, 0, 0, 1};
  for (float &c : q) c = float(c / len);
  return q;
}

// The drawing turns about x, then y, then z of the turned axes.
Vec instance_turn(const ObjectInstance *o) {
  return unit_quat(quat_multiply(quat_multiply(axis_turn(0, o->xrot), axis_turn(1, o->yrot)), axis_turn(2, o->zrot)));
}

// The turn that takes +z onto the direction d (unit), about the axis across both.
Vec turn_from_z(const float d[3]) {
  double w = 1 + d[2];
  if (w < 1e-7) return {1, 0, 0, 0};  // straight back: half a turn about x
  return unit_quat({-d[1], d[0], 0, float(w)});
}

// The unit quaternion of a rotation matrix (m[row][column]).
Vec quat_of_matrix(const double m[3][3]) {
  double tr = m[0][0] + m[1][1] + m[2][2];
  Vec out;
  if (tr > 0) {
    double s = std::sqrt(tr + 1) * 2;
    out = {float((m[2][1] - m[1][2]) / s), float((m[0][2] - m[2][0]) / s), float((m[1][0] - m[0][1]) / s),
           float(0.25 * s)};
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    double s = std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]) * 2;
    out = {float(0.25 * s), float((m[0][1] + m[1][0]) / s), float((m[0][2] + m[2][0]) / s),
           float((m[2][1] - m[1][2]) / s)};
  } else if (m[1][1] > m[2][2]) {
    double s = std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]) * 2;
    out = {float((m[0][1] + m[1][0]) / s), float(0.25 * s), float((m[1][2] + m[2][1]) / s),
           float((m[0][2] - m[2][0]) / s)};
  } else {
    double s = std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]) * 2;
    out = {float((m[0][2] + m[2][0]) / s), float((m[1][2] + m[2][1]) / s), float(0.25 * s),
           float((m[1][0] - m[0][1]) / s)};
  }
  return unit_quat(out);
}

// A camera at eye looking at aim with y up: its -z toward the aim.
bool camera_turn(const CameraRecord &c, Vec *q) {
  double f[3] = {double(c.px) - c.cx, double(c.py) - c.cy, double(c.pz) - c.cz};
  double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  if (!(fl > 0)) return false;
  for (double &v : f) v /= fl;
  double r[3] = {-f[2], 0, f[0]};  // f x (0, 1, 0)
  double rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
  if (!(rl > 1e-9)) return false;  // looking straight up or down: no turn about the view line to take
  r[0] /= rl, r[2] /= rl;
  double u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
  const double m[3][3] = {{r[0], u[0], -f[0]}, {r[1], u[1], -f[1]}, {r[2], u[2], -f[2]}};  // columns r, u, -f
  *q = quat_of_matrix(m);
  return true;
}

// Quaternions q and -q are the same turn; the keys keep to one sign so that
// the interpolation takes the short way.
Vec same_hemisphere(const Channel &c, Vec q) {
  const Vec *last = !c.held.empty() ? &c.held.back().v : (!c.keys.empty() ? &c.kept.v : nullptr);
  if (last && (*last)[0] * q[0] + (*last)[1] * q[1] + (*last)[2] * q[2] + (*last)[3] * q[3] < 0)
    for (float &v : q) v = -v;
  return q;
}

// ---- Tracks: one node and its keys ----

struct Track {
  std::string name;
  int node = -1;
  Channel translation, rotation;
  StepChannel scale;      // scale 0 while not shown
  Channel stretch;        // beams only: the length, on the child node
  int stretch_node = -1;
  bool cone = false;      // a cone beam widens with its length
  float euler[3] = {NAN, NAN, NAN};  // the angles its rotation keys were last worked out for
  Vec turn{};
  unsigned seen = 0;      // the frame that last showed it
  bool was_moving = false;
  bool shown = false;
};

Vec vec3(float x, float y, float z) { return {x, y, z, 0}; }

bool finite3(const Vec &v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A non-finite position (a script may give one) is written where it was last finite.
void sample_motion(Channel &c, bool jump, float t, const Vec &v) {
  if (!finite3(v) && !c.keys.empty()) return;
  Vec value = finite3(v) ? v : Vec{0, 0, 0, 0};
  c.sample(jump, t, value);
}

struct Exporter {
  GltfFile file;
  std::vector<Track> tracks;
  std::unordered_map<std::string, size_t> track_by_name;
  std::unordered_map<const ObjectInstance *, size_t> track_by_record;
  unsigned frame = 0;
  float t = 0;
  float first_t = 0;
  int camera_node = -1, overlay_node = -1;
  Track camera;
  int time_displays = 0;

  size_t new_track(const std::string &name, int node, float size) {
    Track tr;
    tr.name = name;
    tr.node = node;
    float reach = size > 0 ? size : 1;
    tr.translation.tolerance = QZ_GLTF_TOLERANCE * reach;
    tr.rotation.rotation = true;
    tr.rotation.tolerance = QZ_GLTF_TOLERANCE;
    tr.stretch.tolerance = QZ_GLTF_TOLERANCE;
    tracks.push_back(std::move(tr));
    return tracks.size() - 1;
  }

  int add_node(const std::string &body, int parent) {
    file.nodes.push_back(body);
    int node = int(file.nodes.size()) - 1;
    if (parent < 0) file.roots.push_back(node);
    return node;
  }

  // The instance's node, with the mesh of its definition's list as compiled
  // when it is first seen.
  size_t instance_track(const ObjectInstance *o) {
    auto cached = track_by_record.find(o);
    if (cached != track_by_record.end() && tracks[cached->second].name == o->name) return cached->second;
    auto named = track_by_name.find(o->name);
    if (named != track_by_name.end()) return track_by_record[o] = named->second;
    if (text_list_waiting(o->dlist)) {
      require_text_list(o->dlist);
      compile_due_text_lists();
    }
    float reach = 0;
    int mesh = mesh_of_list(o->dlist, &reach);
    std::string body = "{\"name\":" + json_text(o->name);
    if (mesh >= 0) body += ",\"mesh\":" + std::to_string(mesh);
    if (o->tdisp) {
      body += ",\"extras\":{\"qz3d\":{\"time_display\":true,\"time_scale\":" + json_number(o->tdisp->tscale) + "}}";
      time_displays++;
    }
    int parent = o->bgnfg == 0 ? overlay_node : -1;
    int node = add_node(body, parent);
    if (parent >= 0) children_of_overlay.push_back(node);
    size_t index = new_track(o->name, node, reach);
    track_by_name[o->name] = index;
    track_by_record[o] = index;
    return index;
  }
  std::vector<int> children_of_overlay;

  int mesh_of_list(int dlist, float *reach) {
    auto known = file.mesh_by_list.find(dlist);
    if (known != file.mesh_by_list.end()) {
      *reach = list_reach[dlist];
      return known->second;
    }
    int mesh = gltf_list_mesh(file, dlist, reach);
    file.mesh_by_list[dlist] = mesh;
    list_reach[dlist] = *reach;
    return mesh;
  }
  std::map<int, float> list_reach;

  // A node that first shows after the first frame is hidden up to then.
  void show(Track &tr, const Vec &scale) {
    if (tr.scale.keys.empty() && t > first_t) tr.scale.add(first_t, vec3(0, 0, 0));
    tr.seen = frame;
    tr.scale.add(t, scale);
    tr.shown = true;
  }

  void sample_instance(const ObjectInstance *o) {
    Track &tr = tracks[instance_track(o)];
    bool moving = o->moving && o->timeline_generation == EventGeneration;
    bool jump = !moving && !tr.was_moving;
    tr.was_moving = moving;
    sample_motion(tr.translation, jump, t, vec3(o->x, o->y, o->z));
    if (o->xrot != tr.euler[0] || o->yrot != tr.euler[1] || o->zrot != tr.euler[2]) {
      tr.euler[0] = o->xrot, tr.euler[1] = o->yrot, tr.euler[2] = o->zrot;
      tr.turn = same_hemisphere(tr.rotation, instance_turn(o));
    }
    tr.rotation.sample(jump, t, tr.turn);
    show(tr, o->scaled != 0 ? vec3(o->xscale, o->yscale, o->zscale) : vec3(1, 1, 1));
  }

  // ---- Beams ----

  std::string beam_name(const Event *e) {
    char text[400];
    auto name_of = [](const ObjectInstance *i) { return i && i->name ? i->name : "?"; };
    if (e->kind == QZ_BeamEvent || e->kind == QZ_ConeBeamEvent)
      snprintf(text, sizeof text, "%s %s-%s %.9g-%.9g %g %g %g", e->kind == QZ_BeamEvent ? "beam" : "conebeam",
               name_of(e->obj), name_of(e->obj2), e->start, e->end, double(e->p1), double(e->p2), double(e->p3));
    else
      snprintf(text, sizeof text, "%s %g,%g,%g-%g,%g,%g %.9g-%.9g %g %g %g",
               e->kind == QZ_DrawLineEvent ? "line" : "beamxyz", double(e->p4), double(e->p5), double(e->p6),
               double(e->p7), double(e->p8), double(e->p9), e->start, e->end, double(e->p1), double(e->p2),
               double(e->p3));
    return text;
  }

  // A beam is a node placed at its start and turned toward its end, with a
  // child stretched to its length: the visibility steps, the length follows.
  size_t beam_track(const Event *e) {
    std::string name = beam_name(e);
    auto known = track_by_name.find(name);
    if (known != track_by_name.end()) return known->second;
    const float rgb[3] = {e->p1, e->p2, e->p3};
    int mesh = gltf_beam_mesh(file, rgb, e->kind == QZ_ConeBeamEvent, e->kind == QZ_ConeBeamEvent ? e->p4 : 1);
    int parent = add_node("", -1);
    int child = add_node("", 0);
    file.nodes[size_t(parent)] = "{\"name\":" + json_text(name) + ",\"children\":[" + std::to_string(child) + "]";
    file.nodes[size_t(child)] = "{\"mesh\":" + std::to_string(mesh);
    size_t index = new_track(name, parent, 1);
    tracks[index].stretch_node = child;
    tracks[index].cone = e->kind == QZ_ConeBeamEvent;
    track_by_name[name] = index;
    return index;
  }

  void beam_ends(const Event *e, float from[3], float to[3]) {
    if (e->kind == QZ_BeamEvent || e->kind == QZ_ConeBeamEvent) {
      const ObjectInstance *a = e->obj, *b = e->obj2;
      float lift = e->kind == QZ_BeamEvent ? beamoffset : 0;
      from[0] = a->x, from[1] = a->y + beamoffset, from[2] = a->z;
      to[0] = b->x, to[1] = b->y + lift, to[2] = b->z;
    } else {
      from[0] = e->p4, from[1] = e->p5, from[2] = e->p6;
      to[0] = e->p7, to[1] = e->p8, to[2] = e->p9;
    }
  }

  void sample_beam(const Event *e) {
    if ((e->kind == QZ_BeamEvent || e->kind == QZ_ConeBeamEvent) && (!e->obj || !e->obj2)) return;
    Track &tr = tracks[beam_track(e)];
    if (tr.seen == frame) return;  // one beam, listed twice
    float from[3], to[3];
    beam_ends(e, from, to);
    float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    Vec q = {0, 0, 0, 1};
    if (len > 0 && std::isfinite(len)) {
      for (float &c : d) c /= len;
      q = turn_from_z(d);
    } else {
      len = 0;
    }
    bool jump = !tr.shown;  // a beam appears where it is
    sample_motion(tr.translation, jump, t, vec3(from[0], from[1], from[2]));
    tr.rotation.sample(jump, t, same_hemisphere(tr.rotation, q));
    sample_motion(tr.stretch, jump, t, vec3(len, 0, 0));
    show(tr, vec3(1, 1, 1));
  }

  // ---- The camera ----

  void start_camera() {
    const CameraRecord &c = CameraPosition;
    float aspect = float(WindowSizeX) / float(WindowSizeY > 0 ? WindowSizeY : 1) * AspectAngle;
    if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 1;
    float znear = c.minZ > 0 ? c.minZ : 0.1f, zfar = c.maxZ > znear ? c.maxZ : znear * 1000;
    float yfov = std::clamp(c.fov, 1.0f, 179.0f) * 3.14159265f / 180;
    file.cameras.push_back("{\"type\":\"perspective\",\"perspective\":{\"aspectRatio\":" + json_number(aspect) +
                           ",\"yfov\":" + json_number(yfov) + ",\"znear\":" + json_number(znear) +
                           ",\"zfar\":" + json_number(zfar) + "}}");
    camera_node = add_node("", -1);
    // The overlay's 0..100 by 0..-100 square, spread over the view just
    // beyond the near plane.
    float d = 1.5f * znear, half_h = d * std::tan(yfov / 2), half_w = half_h * aspect;
    const float at[3] = {-half_w, half_h, -d};
    const float spread[3] = {half_w / 50, half_h / 50, half_h / 5000};
    overlay_node = add_node("", 0);
    overlay_at = json_floats(at, 3);
    overlay_spread = json_floats(spread, 3);
    camera.translation.tolerance = QZ_GLTF_TOLERANCE * std::max(1.0f, znear);
    camera.rotation.rotation = true;
    camera.rotation.tolerance = QZ_GLTF_TOLERANCE / 10;  // a turn of the view moves everything in it
  }
  std::string overlay_at, overlay_spread;

  void sample_camera() {
    const CameraRecord &c = CameraPosition;
    sample_motion(camera.translation, false, t, vec3(c.cx, c.cy, c.cz));
    Vec q;
    if (camera_turn(c, &q)) camera.rotation.add(t, same_hemisphere(camera.rotation, q));
  }

  // ---- One frame ----

  void sample() {
    t = float(Tnow);
    if (frame == 0) {
      first_t = t;
      // What a web page needs to show it as the viewer does.
      file.scene_extras = "{\"qz3d\":{\"background\":" + json_floats(clrcolor, 3) + "}}";
    }
    frame++;
    for (const ObjectInstance *o = ObjectList; o; o = o->next)
      if (o->name) sample_instance(o);
    for (const Beam *b = beamlist; b; b = b->next) sample_beam(b->event);
    for (Track &tr : tracks)
      if (tr.seen != frame && tr.shown) {
        tr.scale.add(t, vec3(0, 0, 0));
        tr.shown = false;
        tr.was_moving = false;
      }
    sample_camera();
  }

  // ---- Writing ----

  void channel(int node, const char *path, const std::vector<Key> &keys, int comps, bool step) {
    std::vector<float> times, values;
    for (const Key &k : keys) {
      times.push_back(k.t);
      values.insert(values.end(), k.v.begin(), k.v.begin() + comps);
    }
    int input = gltf_float_accessor(file, times, 1, AccessorUse::key_times);
    int output = gltf_float_accessor(file, values, comps, AccessorUse::key_values);
    file.samplers.push_back("{\"input\":" + std::to_string(input) + ",\"output\":" + std::to_string(output) +
                            ",\"interpolation\":\"" + (step ? "STEP" : "LINEAR") + "\"}");
    file.channels.push_back("{\"sampler\":" + std::to_string(file.samplers.size() - 1) + ",\"target\":{\"node\":" +
                            std::to_string(node) + ",\"path\":\"" + path + "\"}}");
  }

  // The node's own values are its first keys; a value that changes gets a channel.
  std::string trs(int node, Channel &tr, Channel &rot, const StepChannel *scale) {
    tr.finish();
    rot.finish();
    std::string out;
    if (!tr.keys.empty()) out += ",\"translation\":" + json_floats(tr.keys.front().v.data(), 3);
    if (!rot.keys.empty()) out += ",\"rotation\":" + json_floats(rot.keys.front().v.data(), 4);
    if (scale && !scale->keys.empty()) out += ",\"scale\":" + json_floats(scale->keys.front().v.data(), 3);
    if (tr.changes()) channel(node, "translation", tr.keys, 3, false);
    if (rot.changes()) channel(node, "rotation", rot.keys, 4, false);
    if (scale && scale->changes()) channel(node, "scale", scale->keys, 3, true);
    return out;
  }

  void write_tracks() {
    for (Track &tr : tracks) {
      file.nodes[size_t(tr.node)] += trs(tr.node, tr.translation, tr.rotation, &tr.scale) + "}";
      if (tr.stretch_node < 0) continue;
      tr.stretch.finish();
      std::vector<Key> lengths = tr.stretch.keys;
      for (Key &k : lengths) k.v = tr.cone ? vec3(k.v[0], k.v[0], k.v[0]) : vec3(1, 1, k.v[0]);
      file.nodes[size_t(tr.stretch_node)] +=
          lengths.empty() ? "}" : ",\"scale\":" + json_floats(lengths.front().v.data(), 3) + "}";
      if (tr.stretch.changes()) channel(tr.stretch_node, "scale", lengths, 3, false);
    }
    std::string children;
    for (size_t i = 0; i < children_of_overlay.size(); i++)
      children += (i ? "," : "") + std::to_string(children_of_overlay[i]);
    file.nodes[size_t(overlay_node)] = "{\"name\":\"overlay\",\"translation\":" + overlay_at +
                                       ",\"scale\":" + overlay_spread +
                                       (children.empty() ? "" : ",\"children\":[" + children + "]") + "}";
    file.nodes[size_t(camera_node)] = "{\"name\":\"camera\",\"camera\":0,\"children\":[" +
                                      std::to_string(overlay_node) + "]" +
                                      trs(camera_node, camera.translation, camera.rotation, nullptr) + "}";
  }
};

// Nothing more will happen: every script is read and nothing is scheduled
// but the ticks of time displays.
bool script_done() {
  if (filelist || MotionList) return false;
  for (const Event *e = EventList; e; e = e->next)
    if (e->kind != QZ_TimeDisplayEvent) return false;
  return true;
}

bool write_file(const char *path, const std::string &bytes) {
  FILE *out = fopen(path, "wb");
  if (!out) return false;
  bool written = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return fclose(out) == 0 && written;
}

}  // namespace

void QZ_export_gltf() {
  float period = QZ_fixed_period > 0 ? QZ_fixed_period : QZ_GLTF_PERIOD;
  Exporter ex;
  ex.start_camera();
  // Frames before -from are simulated but not sampled; -frames counts those sampled.
  int sampled = 0;
  for (;;) {
    bool from_reached = clock_reached(QZ_from_time);
    simulate_unseen_frame(period, [&] {
      if (!from_reached) return;
      ex.sample();
      sampled++;
    });
    if (QZ_frame_limit > 0 ? sampled >= QZ_frame_limit : (from_reached && script_done())) break;
  }
  ex.write_tracks();
  std::string glb = gltf_glb(ex.file);
  if (!write_file(QZ_gltf_path, glb)) {
    printf("ERROR: Cannot write glTF file '%s'.\n", QZ_gltf_path);
    fflush(stdout);
    platform_exit(1);
  }
  printf("Wrote glTF file '%s': %zu nodes, %zu animation channels, %g to %g s, %zu bytes.\n", QZ_gltf_path,
         ex.file.nodes.size(), ex.file.channels.size(), double(ex.first_t), double(ex.t), glb.size());
  fflush(stdout);
  platform_exit(0);
}
