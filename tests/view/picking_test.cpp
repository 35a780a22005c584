// Object picking: clicks on projected instances, the selection cone,
// transparency, the highlight countdown, the verbose trace with its marker
// lines, and the selection report sent to a socket peer.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "capture/capture.h"
#include "input/socket.h"
#include "input/streams.h"
#include "render/render.h"
#include "scene/scene.h"
#include "scene_frames.h"
#include "socket_client.h"
#include "support.h"
#include "timeline/timeline.h"
#include "view/view.h"

namespace {

constexpr float FOV = 40;
// Turns degrees into radians for placing instances by angle.
constexpr double DEG = 3.14159265358979 / 180;

// Camera 100 units in front of the origin, looking at it, in the default window.
void look_at_origin() {
  open_test_window();
  CameraPosition = {0, 0, 100, 0, 0, 0, 0, FOV, 1, 1000};
  // Keeps the trace out of the captured output, so a click can be compared with its exact text. A
  // test that wants the trace sets the level after this call.
  QZverbose = 0;
}

// Window pixel (origin top left) at which the viewer's own projection shows p.
void projected(float x, float y, float z, int *px, int *py) {
  // The matrices are set by the viewer's own functions and read back, so the pixel agrees with
  // what a frame shows. They stay loaded afterwards, and some tests call this just for that effect
  // before they draw.
  const CameraRecord &c = CameraPosition;
  QZsetViewBox(c.fov, float(WindowSizeX) / float(WindowSizeY), c.minZ, c.maxZ);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  QZsetCameraPosition(c.cx, c.cy, c.cz, c.px, c.py, c.pz, 0, 1, 0);
  double model[16], proj[16], wx, wy, wz;
  int viewport[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, model);
  glGetDoublev(GL_PROJECTION_MATRIX, proj);
  glGetIntegerv(GL_VIEWPORT, viewport);
  // The result counts y from the bottom of the window, while clicks count from the top, hence the
  // subtraction below.
  gluProject(x, y, z, model, proj, viewport, &wx, &wy, &wz);
  *px = int(std::lround(wx));
  *py = WindowSizeY - int(std::lround(wy));
}

// Calls the selection directly, so it works whether or not IdentifyObjects is on. The middle of
// the window is where the camera's aim point appears.
std::string click_centre() {
  return output_of([] { QZ_SelectObject(WindowSizeX / 2, WindowSizeY / 2, WindowSizeX, WindowSizeY); });
}

TEST(Picking, ClickOnAnInstancesProjectionPicksIt) {
  look_at_origin();
  define_type("tri");
  const struct {
    const char *name;
    float x, y, z;
  } placed[] = {{"centre", 0, 0, 0}, {"upper_right", 15, 5, 0}, {"lower_left_near", -10, -8, 20}};
  for (const auto &p : placed) QZ3D_Instantiate_Object(p.name, "tri", p.x, p.y, p.z, 0, 0, 0);

  int x, y;
  projected(15, 5, 0, &x, &y);
  EXPECT_EQ(output_of([&] { vpt_handle_mouse_click(0, x, y); }), "") << "identification is off";
  EXPECT_EQ(instance("upper_right")->scaled, 0);

  IdentifyObjects = 1;
  for (const auto &p : placed) {
    projected(p.x, p.y, p.z, &x, &y);
    char point[64];
    // Clicks are reported as fractions of the 800 by 500 window, with y measured from the top.
    snprintf(point, sizeof point, "Point( %g, %g )\n", float(x) / 800, float(y) / 500);
    EXPECT_EQ(output_of([&] { vpt_handle_mouse_click(0, x, y); }),
              std::string(point) + "Selected object:   " + p.name + "\n");
    ObjectInstance *o = instance(p.name);
    // The pick enlarges the instance by 1.5 and starts a countdown of 6, which the drawing of
    // frames runs down.
    EXPECT_EQ(o->scaled, 6) << p.name;
    EXPECT_FLOAT_EQ(o->xscale, 1.5f);
    EXPECT_FLOAT_EQ(o->zscale, 1.5f);
  }
}

// Instances seen from the camera at angle deg off the aim line, at distance r.
struct Placed {
  // The camera is at z = 100 and looks along -z, so an instance goes to x = r * sin(deg), z = 100
  // - r * cos(deg). For 1 degree at distance 80 that is about x = 1.4, z = 20.
  const char *name;
  double deg, r;
  bool transparent;
};

TEST(Picking, SelectionConeAndItsChoice) {
  look_at_origin();
  define_type("solid");
  define_type("glass", 0.5f);
  const struct {
    const char *what;
    std::vector<Placed> placed;
    const char *picked;  // "" for none
  } cases[] = {
      {"on the aim line", {{"axis", 0, 50, false}}, "axis"},
      {"4.9 degrees off", {{"in_cone", 4.9, 50, false}}, "in_cone"},
      {"5 degrees off", {{"out_of_cone", 5.0, 50, false}}, ""},
      {"transparent under the pointer", {{"pane", 0, 50, true}}, ""},
      {"smaller angle wins over the nearer one", {{"near", 2, 20, false}, {"far", 1, 80, false}}, "far"},
      {"empty scene", {}, ""},
  };
  for (const auto &c : cases) {
    while (ObjectList) scene_unlink_instance(ObjectList);  // the previous case leaves the scene
    // Without this, a case that expects no pick would still find the name picked by the case
    // before it.
    QZ_picked_name.reset();
    for (const Placed &p : c.placed)
      QZ3D_Instantiate_Object(p.name, p.transparent ? "glass" : "solid", float(p.r * std::sin(p.deg * DEG)), 0,
                              float(100 - p.r * std::cos(p.deg * DEG)), 0, 0, 0);
    std::string out = click_centre();
    std::string tail = *c.picked ? std::string("Selected object:   ") + c.picked + "\n" : "No close objects found.\n";
    EXPECT_EQ(out, "Point( 0.5, 0.5 )\n" + tail) << c.what;
    EXPECT_STREQ(QZ_picked_name ? QZ_picked_name.get() : "", c.picked) << c.what << ": the follow key's pick";
    for (const Placed &p : c.placed)
      EXPECT_EQ(instance(p.name)->scaled, std::string(p.name) == c.picked ? 6 : 0) << c.what << ": " << p.name;
  }
  EXPECT_EQ(EventList, nullptr) << "marker lines only with verbosity";
}

// Pixel right of the centre that the 10-unit crate covers only when enlarged.
bool edge_covered() {
  // Draws a whole frame before looking, so each call also uses up one step of a running highlight.
  DrawAll(1);
  // At this distance the crate's front face ends about 36 pixels right of the centre, at column
  // 436. Enlarged by 1.5 it comes nearer and ends about 56 pixels out, at column 456. Column 446
  // lies between the two.
  Rgb c = read_pixel(446, 250);
  return c.r > 100 && c.b < 100;
}

TEST(Picking, HighlightIsDrawnForFiveFramesOrSixOverAnOwnScale) {
  look_at_origin();
  QZ3D_Define_Box("crate", 10, 10, 10, 1, 0, 0, 1);
  ObjectInstance *crate = QZ3D_Instantiate_Object("crate1", "crate", 0, 0, 0, 0, 0, 0);
  int x, y;
  projected(0, 0, 0, &x, &y);  // sets the projection and view the frames draw with
  ASSERT_FALSE(edge_covered());
  click_centre();
  // The countdown of 6 gives five enlarged frames; the sixth, drawn by the check after the loop,
  // shows the crate at its own size and leaves scaled at 0.
  for (int frame = 1; frame <= 5; frame++) EXPECT_TRUE(edge_covered()) << "frame " << frame;
  EXPECT_FALSE(edge_covered());
  EXPECT_EQ(crate->scaled, 0);

  // An instance with a scale of its own must get it back. The pick multiplies 2 to 3 and stores
  // the countdown as -6; the negative sign marks that the instance was already scaled, so after
  // six frames scaled returns to 1 and the scale to 2.
  crate->scaled = 1;
  crate->xscale = crate->yscale = crate->zscale = 2;
  click_centre();
  EXPECT_EQ(crate->scaled, -6);
  EXPECT_FLOAT_EQ(crate->xscale, 3);
  for (int frame = 1; frame <= 6; frame++) DrawAll(1);
  EXPECT_EQ(crate->scaled, 1);
  EXPECT_FLOAT_EQ(crate->xscale, 2);
  EXPECT_FLOAT_EQ(crate->zscale, 2);
}

// With -msaa the frames go through the sampled target: the pick still names
// the box, and pictures read back from the resolved frame show its highlight.
TEST(Picking, PickAndHighlightWorkInSmoothedFrames) {
  ASSERT_EQ(chdir(make_temp_dir().c_str()), 0);
  // Set before the window is opened, and the assertion below confirms that four samples are really
  // in use; otherwise the test would only repeat the unsmoothed case.
  QZ_msaa_samples = 4;
  look_at_origin();
  ASSERT_EQ(QZ_antialias_samples(), 4);
  QZ3D_Define_Box("crate", 10, 10, 10, 1, 0, 0, 1);
  QZ3D_Instantiate_Object("crate1", "crate", 0, 0, 0, 0, 0, 0);
  auto edge_in_picture = [](const char *name) {
    output_of([] {
      snapPicture();
      QZ_DrawFrame();
    });
    Ppm p = read_ppm(name);
    EXPECT_EQ(p.width, 800);
    // A picture that could not be read has width 0, so the width is tested before any pixel is
    // taken from it.
    return p.width > 0 && p.rgb(446, 249).r > 100 && p.rgb(446, 249).b < 100;
  };
  EXPECT_FALSE(edge_in_picture("picture00001.ppm"));
  IdentifyObjects = 1;
  EXPECT_NE(click_centre().find("Selected object:   crate1\n"), std::string::npos);
  EXPECT_TRUE(edge_in_picture("picture00002.ppm"));
}

TEST(Picking, VerboseTraceAndMarkerLines) {
  look_at_origin();
  QZverbose = 1;
  define_type("solid");
  QZ3D_Instantiate_Object("axis", "solid", 0, 0, 50, 0, 0, 0);
  QZ3D_Instantiate_Object("beside", "solid", 3, 0, 50, 0, 0, 0);  // 3.4 degrees off: traced, not chosen
  std::string out = click_centre();
  // The proj value grows with the angle off the aim line. The second instance is 3 across at
  // distance 50, about 0.0599 radians, whose square is the 0.00359 shown.
  for (const char *line : {"You pointed at 0 az, -0 el (degrees)\n", "\tCamera Aim-vector =  0 0 -1 = Pointing to:  ",
                           "\t\tproj=0.00000\taxis x=0 y=0 z=50   dx=", "\t\tproj=0.00359\tbeside x=3 y=0 z=50",
                           "Selected object:   axis\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

  struct Line {
    float from_z, to_x, r, g, b, width;
  };
  // Two thin blue lines start at z = 90, 10 units ahead of the camera, one for each traced
  // instance. The thicker yellow one starts behind the camera at z = 190 and runs to the chosen
  // instance, the one at x = 0.
  std::vector<Line> want = {{90, 3, 0, 0, 1, 1}, {90, 0, 0, 0, 1, 1}, {190, 0, 1, 1, 0, 2}};
  std::vector<Event *> queued = queue_records();
  // Stops the test on a wrong count, as the loop indexes both lists by the same i.
  ASSERT_EQ(queued.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    const Event *e = queued[i];
    EXPECT_EQ(e->kind, QZ_DrawLineEvent);
    EXPECT_EQ(e->start, 0);
    EXPECT_EQ(e->end, 100000);
    EXPECT_FLOAT_EQ(e->p6, want[i].from_z) << i;
    EXPECT_FLOAT_EQ(e->p7, want[i].to_x) << i;
    EXPECT_FLOAT_EQ(e->p9, 50) << i;
    EXPECT_EQ(std::vector<float>({e->p1, e->p2, e->p3, e->p10}),
              std::vector<float>({want[i].r, want[i].g, want[i].b, want[i].width}))
        << i;
  }

  // Due at once: realized, then drawn by the next frame. The blue line from
  // just in front of the camera to "beside" runs right of the centre.
  int x, y;
  // Called for the projection and view it leaves loaded; the pixel itself is not used.
  projected(0, 0, 0, &x, &y);
  realize_due();
  MoveObjects();
  DrawAll(1);
  bool blue = false;
  // On screen the line runs from the centre column 400 to about 441, so it crosses column 425. It
  // is one pixel wide and may fall on a neighbouring row, so three rows are tried.
  for (int row : {249, 250, 251}) {
    Rgb c = read_pixel(425, row);
    blue = blue || (c.b > 200 && c.r < 50 && c.g < 50);
  }
  EXPECT_TRUE(blue);
}

TEST(Picking, SelectionIsReportedToTheSocketPeer) {
  look_at_origin();
  define_type("solid");
  // Far longer than an ordinary name, to show that the report carries it whole.
  const std::string long_name(3000, 'n');
  QZ3D_Instantiate_Object("tower", "solid", 1, 2, 3, 0, 0, 0);
  QZ3D_Instantiate_Object(long_name.c_str(), "solid", -40, 0, -40, 0, 0, 0);

  int port = free_tcp_port();
  soclist = new_socket_stream(port);
  std::vector<std::string> reports;
  // The peer connects from its own thread while the main thread sets up the socket and then
  // clicks. It reads exactly one line for each of the two clicks.
  std::thread peer([&] {
    int fd = connect_to_viewer(port);
    for (int i = 0; i < 2; i++) reports.push_back(read_line(fd));
    close(fd);
  });
  output_of([] { QZsetup_socket(soclist); });

  // Each camera stands 100 units in front of its target and aims straight at it, so the other
  // instance is far outside the selection cone.
  CameraPosition = {1, 2, 103, 1, 2, 3, 0, FOV, 1, 1000};
  click_centre();
  CameraPosition = {-40, 0, 60, -40, 0, -40, 0, FOV, 1, 1000};
  click_centre();
  // The peer fills reports without a lock, so the vector may be read only after the join.
  peer.join();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "<SelectedObject name=tower x=1 y=2 z=3 />\n");
  EXPECT_EQ(reports[1], "<SelectedObject name=" + long_name + " x=-40 y=0 z=-40 />\n");
}

}  // namespace
