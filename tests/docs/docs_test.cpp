// The user documentation and the example scenes run as they are written: every
// scene-script block in docs/*.md, every Python block there (with the built
// viewer on the PATH) and every examples/*.dat scene runs headless without an
// error or warning line, and the manual page renders cleanly.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "generated_scene.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

const fs::path repo_root = fs::path(QZ_FIXTURES_DIR) / ".." / "..";

struct ScriptBlock {
  std::string where;  // file name and line of the opening fence
  std::string text;
};

// The fenced blocks with the info string: qz3d for the scene scripts of a
// document, python for its client programs.
std::vector<ScriptBlock> fenced_blocks(const fs::path &doc, const std::string &info) {
  std::vector<ScriptBlock> blocks;
  std::istringstream in(read_file(doc.string()));
  std::string line;
  ScriptBlock *open = nullptr;
  for (int n = 1; std::getline(in, line); n++) {
    if (open && line.rfind("```", 0) == 0) {
      open = nullptr;
    } else if (open) {
      open->text += line + "\n";
    } else if (line == "```" + info) {
      blocks.push_back({doc.filename().string() + ":" + std::to_string(n), ""});
      open = &blocks.back();
    }
  }
  return blocks;
}

std::vector<fs::path> files_in(const fs::path &dir, const std::string &extension) {
  std::vector<fs::path> files;
  for (auto &entry : fs::directory_iterator(dir))
    if (entry.path().extension() == extension) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Output lines that report an error or a warning, whatever their case.
std::string complaints(const std::string &output) {
  std::istringstream in(output);
  std::string line, found;
  while (std::getline(in, line)) {
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("error") != std::string::npos || lower.find("warning") != std::string::npos) found += line + "\n";
  }
  return found;
}

// A working directory holding the example pictures, which scripts name relative to it.
std::string dir_with_pictures() {
  std::string dir = make_temp_dir();
  fs::copy(repo_root / "examples", dir, fs::copy_options::recursive);
  return dir;
}

void expect_clean_run(const std::string &script, const std::string &dir, int frames, const std::string &period) {
  RunResult r = run_qz3d({"-offscreen", "-windowsz_x", "200", "-windowsz_y", "125", "-fixed_period", period, "-frames",
                          std::to_string(frames), script},
                         dir);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(complaints(r.output), "");
}

}  // namespace

TEST(Docs, EveryScriptBlockRunsClean) {
  std::string dir = dir_with_pictures();
  int count = 0;
  for (const fs::path &doc : files_in(repo_root / "docs", ".md"))
    for (const ScriptBlock &block : fenced_blocks(doc, "qz3d")) {
      SCOPED_TRACE(block.where);
      write_file(dir + "/block.dat", block.text);
      expect_clean_run("block.dat", dir, 20, "0.5");
      count++;
    }
  EXPECT_GE(count, 10) << "the script reference lost its examples";
}

// Each program starts its own viewer with the options it is given, as a user
// with qz3d on the PATH would.
TEST(Docs, EveryPythonBlockRunsCleanAgainstTheViewer) {
  std::string dir = make_temp_dir();
  std::string path = fs::path(QZ3D_BINARY).parent_path().string() + ":" + getenv("PATH");
  std::string client = (repo_root / "clients" / "python").string();
  int count = 0;
  for (const fs::path &doc : files_in(repo_root / "docs", ".md"))
    for (const ScriptBlock &block : fenced_blocks(doc, "python")) {
      SCOPED_TRACE(block.where);
      write_file(dir + "/example.py", block.text);
      Qz3dChild child = start_program("/usr/bin/env",
                                      {"PATH=" + path, "PYTHONPATH=" + client, QZ_PYTHON, "example.py",
                                       "-offscreen", "-windowsz_x", "200", "-windowsz_y", "125", "-fixed_period",
                                       "0.04"},
                                      dir);
      RunResult r = finish_qz3d(child, 120);
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(complaints(r.output), "") << r.output;
      count++;
    }
  EXPECT_GE(count, 1) << "the Python guide lost its worked example";
}

TEST(Docs, EveryExampleSceneRunsCleanForAHundredFrames) {
  std::string dir = dir_with_pictures();
  ASSERT_TRUE(generate_scene("--scene scale", dir + "/scale.dat"));
  std::vector<fs::path> scenes = files_in(dir, ".dat");
  EXPECT_GE(scenes.size(), 7u);
  for (const fs::path &scene : scenes) {
    SCOPED_TRACE(scene.filename().string());
    expect_clean_run(scene.filename().string(), dir, 100, "0.5");
  }
}

TEST(Docs, ManualPageRendersWithoutWarnings) {
  std::string page = (repo_root / "qz3d.1").string();
  FILE *p = popen(("groff -man -Tutf8 -ww -z '" + page + "' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(out, "");
}
