/*
 * Checks how version numbers and string values are read from application bundles, using prepared
 * fixtures in XML and binary form. The version tests go through the functions that fill four
 * unsigned fields and the overload that fills a Version, which treat negative fields differently.
 * The last test reads single strings through BundleInfo, where loading the list and finding a
 * string in it can fail separately. Outputs are mostly filled with other values beforehand, so
 * that a result left unwritten shows up.
 */
#include <gtest/gtest.h>

#include <string>

#include "System/Process/BundleInfo.h"
#include "Shared/Version/Version.h"

namespace {

// The bundles are written by Tools/make-version-fixtures.py with Python's plistlib.
std::string Bundle(const std::string& name) { return QUORVANE_FIXTURES "/Version/" + name; }

// The fields are unsigned, so a negative part wraps: -4 is reported as 0xFFFFFFFC and the read
// still succeeds.
TEST(BundleVersion, ReadsTheFileVersionElseTheBundleVersion) {
  struct Case {
    const char* bundle;
    bool found;
    unsigned fields[4];
  };
  const Case cases[] = {
      {"Both-xml.app", true, {3, 3, 0, 11159}},
      {"Both-binary.app", true, {3, 3, 0, 11159}},
      {"BundleOnly-xml.app", true, {3, 3, 0, 0}},
      {"BundleOnly-binary.app", true, {3, 3, 0, 0}},
      {"Neither-xml.app", false, {0, 0, 0, 0}},
      {"Neither-binary.app", false, {0, 0, 0, 0}},
      {"ShortFileVersion.app", true, {3, 4, 1, 0}},
      {"JunkFileVersion.app", true, {3, 3, 0, 11159}},  // "3.3.0.11159beta": the leading fields count
      {"OverflowFileVersion.app", false, {0, 0, 0, 0}},
      {"NegativeFileVersion.app", true, {1, 2, 3, 0xFFFFFFFCu}},
      {"NumberVersion.app", false, {0, 0, 0, 0}},
      {"ArrayRoot.app", false, {0, 0, 0, 0}},
      {"Garbage.app", false, {0, 0, 0, 0}},
      {"Missing.app", false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    // The nines show that a failed read sets all four fields to zero instead of leaving them
    // alone.
    unsigned out[4] = {9, 9, 9, 9};
    EXPECT_EQ(ReadBundleVersion(Bundle(c.bundle).c_str(), out), c.found);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.fields[i]) << "field " << i;
    unsigned product[4] = {9, 9, 9, 9};
    EXPECT_EQ(GetProductVersion(Bundle(c.bundle).c_str(), product), c.found);
    EXPECT_EQ(product[3], c.fields[3]);
  }
}

TEST(BundleVersion, PathsWithBackslashesOrATrailingSlash) {
  const std::string fixtures = QUORVANE_FIXTURES;
  // Backslashes must work as separators, and a slash after the bundle name must not stop it being
  // found.
  for (const std::string& path : {fixtures + "\\Version\\Both-binary.app", fixtures + "/Version/Both-xml.app/"}) {
    unsigned out[4] = {};
    EXPECT_TRUE(GetFileVersion(path.c_str(), out)) << path;
    EXPECT_EQ(out[3], 11159u) << path;
  }
  unsigned out[4] = {9, 9, 9, 9};
  EXPECT_FALSE(ReadBundleVersion("", out));
  EXPECT_EQ(out[0], 0u);
}

TEST(BundleVersion, AsAVersionNegativeFieldsAndFailuresAreInvalid) {
  struct Case {
    const char* bundle;
    bool found;
    const char* version;
  };
  const Case cases[] = {
      {"Both-binary.app", true, "3.3.0.11159"},
      {"BundleOnly-xml.app", true, "3.3.0.0"},
      {"NegativeFileVersion.app", false, "-1.-1.-1.-1"},
      {"Neither-xml.app", false, "-1.-1.-1.-1"},
  };
  for (const Case& c : cases) {
    Version version("9.9.9.9");
    EXPECT_EQ(GetFileVersion(Bundle(c.bundle).c_str(), version), c.found) << c.bundle;
    EXPECT_EQ(version.ToString(), c.version) << c.bundle;
  }
}

TEST(BundleInfo, ReadsStringValuesFromXmlAndBinaryLists) {
  for (const char* bundle : {"Both-xml.app", "Both-binary.app"}) {
    SCOPED_TRACE(bundle);
    const BundleInfo info(Bundle(bundle).c_str());
    ASSERT_TRUE(info.IsLoaded());
    char value[64];
    EXPECT_TRUE(info.GetString("CFBundleExecutable", value, sizeof value));
    EXPECT_STREQ(value, "Installer");
    // A missing key also empties the buffer, so the "Installer" from the previous call does not
    // remain.
    EXPECT_FALSE(info.GetString("CFBundleIdentifier", value, sizeof value));
    EXPECT_STREQ(value, "");
    // "Installer" and its terminator need 10 bytes: a shorter buffer is refused, not cut.
    char small[9];
    EXPECT_FALSE(info.GetString("CFBundleExecutable", small, sizeof small));
    EXPECT_STREQ(small, "");
    char exact[10];
    EXPECT_TRUE(info.GetString("CFBundleExecutable", exact, sizeof exact));
    EXPECT_STREQ(exact, "Installer");
  }
  char value[64];
  // This list loads, so the refusal below comes from the value's type and not from an unreadable
  // file.
  const BundleInfo numbers(Bundle("NumberVersion.app").c_str());
  ASSERT_TRUE(numbers.IsLoaded());
  EXPECT_FALSE(numbers.GetString("CFBundleVersion", value, sizeof value)) << "a number is not a string";
  for (const char* bundle : {"ArrayRoot.app", "Garbage.app", "Missing.app"})
    EXPECT_FALSE(BundleInfo(Bundle(bundle).c_str()).IsLoaded()) << bundle;
}

}  // namespace
