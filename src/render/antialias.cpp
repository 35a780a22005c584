// Anti-aliasing through a multisampled framebuffer object: frames are drawn
// into it and resolved into the window's back buffer before pictures, video
// frames and the swap read or show it. Used where the window's own
// framebuffer cannot smooth (Mesa's software drivers claim samples there and
// draw without them).
#include <GL/gl.h>
#include <GL/glext.h>

#include <initializer_list>

#include "platform/platform.h"
#include "render/render.h"

namespace {

struct FramebufferCalls {
  PFNGLGENFRAMEBUFFERSEXTPROC gen_framebuffers;
  PFNGLBINDFRAMEBUFFEREXTPROC bind_framebuffer;
  PFNGLGENRENDERBUFFERSEXTPROC gen_renderbuffers;
  PFNGLBINDRENDERBUFFEREXTPROC bind_renderbuffer;
  PFNGLRENDERBUFFERSTORAGEMULTISAMPLEEXTPROC renderbuffer_storage;
  PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC framebuffer_renderbuffer;
  PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC check_status;
  PFNGLBLITFRAMEBUFFEREXTPROC blit;
};

// The multisampled target; framebuffer 0 while frames go straight to the window.
struct AntialiasTarget {
  FramebufferCalls gl = {};
  GLuint framebuffer = 0;
  GLuint colour = 0, depth = 0;
  int samples = 0;
  int width = 0, height = 0;
};
AntialiasTarget target;

template <class Fn>
bool load(Fn &fn, const char *name) {
  fn = reinterpret_cast<Fn>(platform_gl_proc(name));
  return fn != nullptr;
}

bool load_calls(FramebufferCalls &c) {
  for (const char *ext : {"GL_EXT_framebuffer_object", "GL_EXT_framebuffer_multisample", "GL_EXT_framebuffer_blit"})
    if (!platform_gl_extension(ext)) return false;
  return load(c.gen_framebuffers, "glGenFramebuffersEXT") && load(c.bind_framebuffer, "glBindFramebufferEXT") &&
         load(c.gen_renderbuffers, "glGenRenderbuffersEXT") && load(c.bind_renderbuffer, "glBindRenderbufferEXT") &&
         load(c.renderbuffer_storage, "glRenderbufferStorageMultisampleEXT") &&
         load(c.framebuffer_renderbuffer, "glFramebufferRenderbufferEXT") &&
         load(c.check_status, "glCheckFramebufferStatusEXT") && load(c.blit, "glBlitFramebufferEXT");
}

// The window's depth precision, so that depth ties resolve as they do without samples.
GLenum depth_format() {
  GLint bits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &bits);
  return bits >= 24 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16;
}

// Storage for both buffers at the given size; false when the driver cannot complete it.
bool size_buffers(int width, int height) {
  const FramebufferCalls &gl = target.gl;
  GLenum depth = depth_format();
  gl.bind_renderbuffer(GL_RENDERBUFFER_EXT, target.colour);
  gl.renderbuffer_storage(GL_RENDERBUFFER_EXT, target.samples, GL_RGB8, width, height);
  gl.bind_renderbuffer(GL_RENDERBUFFER_EXT, target.depth);
  gl.renderbuffer_storage(GL_RENDERBUFFER_EXT, target.samples, depth, width, height);
  gl.bind_renderbuffer(GL_RENDERBUFFER_EXT, 0);
  gl.bind_framebuffer(GL_FRAMEBUFFER_EXT, target.framebuffer);
  gl.framebuffer_renderbuffer(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, target.colour);
  gl.framebuffer_renderbuffer(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, target.depth);
  bool complete = gl.check_status(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
  gl.bind_framebuffer(GL_FRAMEBUFFER_EXT, 0);
  target.width = width;
  target.height = height;
  return complete;
}

}  // namespace

void antialias_reset() { target = AntialiasTarget{}; }

bool QZ_antialias_open(int samples, int width, int height) {
  AntialiasTarget t;
  GLint most = 0;
  if (!load_calls(t.gl)) return false;
  glGetIntegerv(GL_MAX_SAMPLES_EXT, &most);
  if (samples > most) return false;
  target = t;
  target.samples = samples;
  target.gl.gen_framebuffers(1, &target.framebuffer);
  target.gl.gen_renderbuffers(1, &target.colour);
  target.gl.gen_renderbuffers(1, &target.depth);
  if (size_buffers(width, height)) return true;
  antialias_reset();  // the window's context goes with the buffers
  return false;
}

int QZ_antialias_samples() { return target.framebuffer ? target.samples : 0; }

void QZ_antialias_resize(int width, int height) {
  if (target.framebuffer && width > 0 && height > 0) size_buffers(width, height);
}

void QZ_antialias_begin() {
  if (target.framebuffer) target.gl.bind_framebuffer(GL_FRAMEBUFFER_EXT, target.framebuffer);
}

void QZ_antialias_resolve() {
  if (!target.framebuffer) return;
  const FramebufferCalls &gl = target.gl;
  gl.bind_framebuffer(GL_READ_FRAMEBUFFER_EXT, target.framebuffer);
  gl.bind_framebuffer(GL_DRAW_FRAMEBUFFER_EXT, 0);
  gl.blit(0, 0, target.width, target.height, 0, 0, target.width, target.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.bind_framebuffer(GL_FRAMEBUFFER_EXT, 0);
}
