/*
 * Checks the persistent settings store: what a lookup returns, what reaches the file on disk, and
 * what survives when several processes write at once. The fixture gives each test its own
 * config.ini through an environment variable. The store keeps process-wide state, so the tests
 * close it whenever the next read has to come from the file and not from memory. Values go in
 * through the same calls that read them, with the last argument choosing: 0 reads and 1 writes. A
 * return of 0 means success.
 */
#include "platform/config_store.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/kq_types.h"
#include "tests/support/test_support.h"

namespace {

// Points the store at a file in a scratch folder for the test's duration.
class ConfigStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { UseFile(dir_.file("config.ini")); }
  void TearDown() override {
    kqCFGClose(kKQConfigRoot, 1);
    unsetenv("MIROVANE_CONFIG");
  }
  void UseFile(const std::string& path) {
    // Closing comes first so that nothing held from the previous file carries over; the next
    // access then opens the file the variable names.
    kqCFGClose(kKQConfigRoot, 1);
    setenv("MIROVANE_CONFIG", path.c_str(), 1);
  }
  // Reads config.ini in the scratch folder whatever path UseFile was last given, so it only fits
  // tests that keep the SetUp path.
  std::string FileText() {
    auto bytes = mvtest::ReadFile(dir_.file("config.ini"));
    return std::string(bytes.begin(), bytes.end());
  }
  mvtest::ScratchDir dir_;
};

TEST_F(ConfigStoreTest, MissingValueIsWrittenBackAndSaved) {
  uint32_t value = 7;
  EXPECT_NE(kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs", "TimeCodecs", &value, 0), 0u);
  EXPECT_EQ(value, 7u) << "a missing value leaves the caller's default";
  // A result of 0 also shows that the failed read above did not store its 7. The default is
  // written to disk here without a call to kqCFGSave.
  EXPECT_EQ(mvConfigDword("Sternfield\\Codecs", "TimeCodecs", 0), 0u);
  EXPECT_NE(FileText().find("TimeCodecs=dword:00000000"), std::string::npos) << FileText();

  // A new process (here: a reopened store) reads the saved value.
  kqCFGClose(kKQConfigRoot, 1);
  // 99 is neither the old default 7 nor the saved 0, so reading 0 can only mean the value was
  // loaded from the file.
  value = 99;
  EXPECT_EQ(kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs", "TimeCodecs", &value, 0), 0u);
  EXPECT_EQ(value, 0u);
}

TEST_F(ConfigStoreTest, NamesAreCaseInsensitive) {
  uint32_t v = 42;
  kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs\\H264", "MaxCPUS", &v, 1);
  kqCFGSave(kKQConfigRoot, 0, 0);
  kqCFGClose(kKQConfigRoot, 1);
  uint32_t read = 0;
  EXPECT_EQ(kqCFGValueDword(kKQConfigRoot, "sternfield\\CODECS\\h264", "maxcpus", &read, 0), 0u);
  EXPECT_EQ(read, 42u);
  // Writing under another spelling replaces the value instead of adding a second one.
  v = 43;
  kqCFGValueDword(kKQConfigRoot, "STERNFIELD\\codecs\\H264", "MAXCPUS", &v, 1);
  kqCFGSave(kKQConfigRoot, 0, 0);
  std::string text = FileText();
  // Equal first and last positions mean one occurrence. Both would also be equal if the name were
  // absent, which the next check rules out; that check also shows the first spelling is kept with
  // the new value, 43 = 0x2b.
  EXPECT_EQ(text.find("MaxCPUS"), text.rfind("MaxCPUS")) << text;
  EXPECT_NE(text.find("MaxCPUS=dword:0000002b"), std::string::npos) << text;
}

TEST_F(ConfigStoreTest, StringValuesRoundTripAndTruncate) {
  // Quotes, a backslash and a line break would each upset a line-based text file if they were
  // stored unescaped.
  char text[64] = "a \"quoted\" \\ path\nwith a new line";
  kqCFGValueString(kKQConfigRoot, "Sternfield\\Codecs\\Global", "Name", text, sizeof text, 1);
  kqCFGSave(kKQConfigRoot, 0, 0);
  kqCFGClose(kKQConfigRoot, 1);
  char back[64] = "";
  ASSERT_EQ(kqCFGValueString(kKQConfigRoot, "Sternfield\\Codecs\\Global", "name", back, sizeof back, 0), 0u);
  EXPECT_STREQ(back, text);
  char small[5] = "";
  ASSERT_EQ(kqCFGValueString(kKQConfigRoot, "Sternfield\\Codecs\\Global", "Name", small, sizeof small, 0), 0u);
  // Five bytes hold four characters and the terminator. A cut string still counts as a successful
  // read.
  EXPECT_STREQ(small, "a \"q");
  // A DWORD read of a string value is "missing" and leaves the default.
  uint32_t d = 5;
  EXPECT_NE(kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs\\Global", "Name", &d, 0), 0u);
  EXPECT_EQ(d, 5u);
}

TEST_F(ConfigStoreTest, TwoProcessesSavingAtOnceLoseNothing) {
  constexpr int kProcesses = 4, kValues = 25;
  // The store is closed before forking so that the children do not start from a copy of an open
  // one.
  kqCFGClose(kKQConfigRoot, 1);
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kValues; ++i) {
        // Names and values are unique to a process and a step: process 2 at step 7 writes P2V7 =
        // 2007.
        uint32_t v = static_cast<uint32_t>(p * 1000 + i);
        std::string name = "P" + std::to_string(p) + "V" + std::to_string(i);
        kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs\\Race", name.c_str(), &v, 1);
        // Saving after each value makes the processes overlap. A save that wrote out only its own
        // process's values would erase what the others had stored.
        kqCFGSave(kKQConfigRoot, 0, 0);
      }
      // _exit skips the destructors and exit handlers a child inherited, so it can't run the
      // fixture's cleanup or the test runner's reporting.
      _exit(0);
    }
  }
  for (int p = 0; p < kProcesses; ++p) {
    int status = 0;
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Drops the parent's view so that the reads below see what the children left in the file.
  kqCFGClose(kKQConfigRoot, 1);
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kValues; ++i) {
      // The largest value written is 3024, so this start value cannot pass for a stored one.
      uint32_t v = 0xFFFFFFFF;
      std::string name = "P" + std::to_string(p) + "V" + std::to_string(i);
      ASSERT_EQ(kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs\\Race", name.c_str(), &v, 0), 0u) << name;
      EXPECT_EQ(v, static_cast<uint32_t>(p * 1000 + i));
    }
}

TEST_F(ConfigStoreTest, ReadOnlyOrMissingLocationNeverFailsTheCaller) {
  if (geteuid() == 0) {
    // root writes anywhere: a path below a regular file is unwritable for everyone.
    mvtest::WriteFile(dir_.file("plain"), "x", 1);
    UseFile(dir_.file("plain") + "/sub/config.ini");
  } else {
    std::string ro = dir_.file("ro");
    mkdir(ro.c_str(), 0555);
    UseFile(ro + "/config.ini");
  }
  EXPECT_EQ(mvConfigDword("Sternfield\\Codecs", "TimeCodecs", 3), 3u);
  uint32_t v = 0;
  EXPECT_EQ(kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs", "TimeCodecs", &v, 0), 0u) << "kept in memory";
  EXPECT_EQ(v, 3u);
  // Saving reports success even though the location can't be written: callers are not made to
  // handle a read-only disk.
  EXPECT_EQ(kqCFGSave(kKQConfigRoot, 0, 0), 0u);
}

TEST_F(ConfigStoreTest, WrongRootIsRefused) {
  uint32_t v = 1;
  EXPECT_NE(kqCFGValueDword(0, "Sternfield\\Codecs", "X", &v, 1), 0u);
}

}  // namespace
