/*
 * Checks how Stream builds part file names and that it treats none of the tested paths as
 * streamed. Names go into buffers the caller supplies, so the cases look at the text, at the
 * returned success and at what a buffer that is too small is left holding. The last test needs no
 * request: it looks up the transport module's record and runs the shutdown itself.
 */
#include "Packages/transport/Stream.h"

#include <gtest/gtest.h>

#include <string>

#include "System/GlobalUse/CoreModules.h"
#include "System/GlobalUse/GlobalUse.h"

namespace {

TEST(StreamTest, NothingIsStreamed) {
  // Null gets the first question only, since it cannot be printed into the buffer below.
  for (const char* path : {"Data/common.VRK", "C:\\Game\\Data\\patch.VRK", "", static_cast<const char*>(nullptr)}) {
    EXPECT_FALSE(Stream::IsStreamed(path)) << (path ? path : "null");
    if (path == nullptr) continue;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s", path);
    // The name is rewritten in place, so for a path that is not streamed the buffer must come back
    // unchanged.
    Stream::GetPartFileName(buffer, sizeof buffer);
    EXPECT_STREQ(path, buffer);
  }
  Stream::GetPartFileName(nullptr, 0);
}

TEST(StreamTest, PartFileNames) {
  struct Case {
    const char* name;
    const char* suffix;
    i32 instance;
    const char* expected;
  };
  // Suffix and instance each bring their own dot: "beta" and 3 give ".beta.3" before ".part". A
  // null or empty suffix, and an instance of 0 or below, add nothing.
  const Case cases[] = {
      {"Data/common.VRK", "", 0, "Data/common.VRK.part"},
      {"Data/common.VRK", nullptr, 0, "Data/common.VRK.part"},
      {"Data/common.VRK", "beta", 0, "Data/common.VRK.beta.part"},
      {"Data/common.VRK", "", 2, "Data/common.VRK.2.part"},
      {"Data/common.VRK", "beta", 3, "Data/common.VRK.beta.3.part"},
      {"Data/common.VRK", "", -1, "Data/common.VRK.part"},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_TRUE(Stream::BuildPartFileName(out, sizeof out, c.name, c.suffix, c.instance, Stream::kPartExtension));
    EXPECT_STREQ(c.expected, out);
  }
  // This system's suffix is empty and its instance number 0.
  char out[64];
  EXPECT_TRUE(Stream::BuildPartFileName(out, sizeof out, "a.VRK", Stream::kPartExtension));
  EXPECT_STREQ("a.VRK.part", out);
}

TEST(StreamTest, PartFileNameThatDoesNotFitIsRefused) {
  // "a.VRK.part" is ten characters and needs an eleventh byte for its NUL. One byte short, the
  // call leaves an empty string and not a cut name.
  char out[10];
  EXPECT_FALSE(Stream::BuildPartFileName(out, sizeof out, "a.VRK", Stream::kPartExtension));
  EXPECT_STREQ("", out);
  char exact[11];
  EXPECT_TRUE(Stream::BuildPartFileName(exact, sizeof exact, "a.VRK", Stream::kPartExtension));
  EXPECT_STREQ("a.VRK.part", exact);
}

TEST(StreamTest, TransportShutdownIsHandedToTheModule) {
  const GlobalUseRecord* record = GlobalUse::Find(CoreModule::kTransport);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(&Transport::DestroyRegistry, record->shutdown);
  // With no registry ever made, shutting down finds nothing and may run at any time.
  Transport::DestroyRegistry();
  EXPECT_FALSE(Stream::IsStreamed("Data/common.VRK"));
}

}  // namespace
