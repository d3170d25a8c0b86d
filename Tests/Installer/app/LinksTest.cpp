// Links in message texts: which tokens become links, and that only web and mail links are
// ever handed to the desktop's opener.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Links.h"

namespace {

struct Found {
  std::string token;  // the text the link covers
  std::string url;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << "{" << found.token << " -> " << found.url << "}";
}

std::vector<Found> Detect(const std::string& text) {
  std::vector<Found> found;
  for (const Link& link : DetectURLs(text)) found.push_back({text.substr(link.offset, link.length), link.url});
  return found;
}

std::vector<std::string> launched;

bool RecordLaunch(const char* url) {
  launched.push_back(url);
  return true;
}

TEST(LinksTest, TokensThatMakeWebOrMailLinks) {
  struct Case {
    std::string text;
    std::vector<Found> links;
  };
  const Case cases[] = {
      {"Visit www.example.com. now",  // the full stop stays part of the token and the link
       {{"www.example.com.", "http://www.example.com."}}},
      {"See https://example.com/a?b=1&c=%20 and\thttp://127.0.0.1:8080/x\n(or HTTPS://EXAMPLE.COM)",
       {{"https://example.com/a?b=1&c=%20", "https://example.com/a?b=1&c=%20"},
        {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
        {"HTTPS://EXAMPLE.COM)", "HTTPS://EXAMPLE.COM)"}}},
      {"Write to mailto:help@example.com?subject=Install",
       {{"mailto:help@example.com?subject=Install", "mailto:help@example.com?subject=Install"}}},
      // Blanks beyond ASCII separate tokens too: a no-break space, an ideographic space.
      {"Site\xC2\xA0www.example.com\xC2\xA0! \xE3\x80\x80https://example.org",
       {{"www.example.com", "http://www.example.com"}, {"https://example.org", "https://example.org"}}},
      // Only a token that begins with "www." is a web address.
      {"xwww.example.com and \"www.example.com\"", {}},
      // Schemes the desktop would hand to some other program are never links.
      {"file:///etc/passwd javascript:alert(1) javascript://%0Aalert(1) ftp://example.com/f ftp.example.com "
       "data://text/html,x",
       {}},
      // Not well formed: no host, a bad escape, characters a URL may not hold.
      {"https:// http:///path https://%zz https://ex\"ample https://\xE4\xBE\x8B.jp mailto: (https://example.com)", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.links, Detect(c.text)) << c.text;
}

TEST(LinksTest, OnlyOpenableLinksReachTheOpener) {
  launched.clear();
  const std::string text = "Help: https://support.example.com/kb?id=7 or mailto:help@example.com, www.example.com.";
  for (const Link& link : DetectURLs(text)) EXPECT_TRUE(OpenLink(link.url, RecordLaunch)) << link.url;
  EXPECT_EQ((std::vector<std::string>{"https://support.example.com/kb?id=7", "mailto:help@example.com,",
                                      "http://www.example.com."}),
            launched);

  // Whoever asks, a link of another scheme or a malformed one is not started.
  launched.clear();
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "x-scheme://a", "https://",
                          "mailto:", "", "-https://example.com", "https://a b", "/bin/sh"})
    EXPECT_FALSE(OpenLink(url, RecordLaunch)) << url;
  EXPECT_EQ(std::vector<std::string>{}, launched);
}

}  // namespace
