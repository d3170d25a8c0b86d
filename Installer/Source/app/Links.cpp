/*
 * Finds links in a text in one pass and opens single URLs. DetectURLs cuts the text at blanks, has
 * UrlOfToken make a URL of each token and keeps those that IsOpenableLink accepts. OpenLink
 * applies the same check again before it calls the launcher, so a URL that did not come from
 * DetectURLs meets the same rules. Offsets and lengths count bytes of the given text, not of the
 * URL, which is longer than its token when a scheme was added.
 */
#include "app/Links.h"

#include "app/PrintableText.h"
#include "System/Process/Process.h"
#include "System/String/String.h"

namespace {

constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kWebPrefix = "www.";
constexpr std::string_view kWebScheme = "http://";
constexpr std::string_view kMailPrefix = "mailto:";
constexpr std::string_view kOpenableSchemes[] = {"http", "https", "mailto"};
// Schemes whose links name a host after "//".
constexpr std::string_view kWebSchemes[] = {"http", "https"};

// White space and line breaks as the desktop's text system counts them.
bool IsBlank(u32 c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The characters a URL may hold as they are; everything else must be %-escaped.
bool IsUrlCharacter(char c) {
  if (IsAlpha(c) || IsDigit(c)) return true;
  // '%' is left out because IsOpenableLink checks escapes itself. Bytes outside ASCII fail too, so
  // an unescaped accented letter makes the whole URL unopenable.
  return c != '\0' && std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes must agree first: compared over four characters alone, "http" would equal "https".
  return a.size() == b.size() && String::EqualNI(a.data(), b.data(), static_cast<u32>(a.size()));
}

bool IsOneOf(std::string_view scheme, const std::string_view* schemes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (EqualIgnoringCase(scheme, schemes[i])) return true;
  return false;
}

// The URL a token makes, or "" when it makes none.
std::string UrlOfToken(std::string_view token) {
  if (token.find(kSchemeSeparator) != std::string_view::npos || token.starts_with(kMailPrefix))
    return std::string(token);
  if (token.starts_with(kWebPrefix)) return std::string(kWebScheme) + std::string(token);
  return "";
}

}  // namespace

bool IsOpenableLink(std::string_view url) {
  if (url.empty() || !IsAlpha(url[0])) return false;
  size_t colon = 1;
  while (colon < url.size() &&
         (IsAlpha(url[colon]) || IsDigit(url[colon]) || url[colon] == '+' || url[colon] == '-' || url[colon] == '.'))
    ++colon;
  if (colon == url.size() || url[colon] != ':') return false;
  const std::string_view scheme = url.substr(0, colon);
  if (!IsOneOf(scheme, kOpenableSchemes, std::size(kOpenableSchemes))) return false;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%') {
      // Both digits must lie inside the URL: "%2F" passes, a final "%2" does not. The loop then
      // goes over the digits as ordinary characters.
      if (i + 2 >= url.size() || !IsHexDigit(url[i + 1]) || !IsHexDigit(url[i + 2])) return false;
    } else if (!IsUrlCharacter(url[i])) {
      return false;
    }
  }
  std::string_view rest = url.substr(colon + 1);
  if (!IsOneOf(scheme, kWebSchemes, std::size(kWebSchemes))) return !rest.empty();
  // A web link names its host: "//" and something that is not yet its path.
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  return !rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#';
}

std::vector<Link> DetectURLs(std::string_view text) {
  std::vector<Link> links;
  size_t position = 0;
  size_t tokenStart = 0;
  bool inToken = false;
  // Does nothing when no token is open, so runs of blanks and the call after the loop need no
  // check of their own.
  auto endToken = [&](size_t end) {
    if (!inToken) return;
    inToken = false;
    std::string url = UrlOfToken(text.substr(tokenStart, end - tokenStart));
    if (!url.empty() && IsOpenableLink(url)) links.push_back({tokenStart, end - tokenStart, std::move(url)});
  };
  while (position < text.size()) {
    // Whole code points are needed because blanks such as U+00A0 take several bytes.
    const Utf8CodePoint c = DecodeUtf8(text.substr(position));
    if (IsBlank(c.value)) {
      endToken(position);
    } else if (!inToken) {
      inToken = true;
      tokenStart = position;
    }
    position += c.length;
  }
  // A token that runs to the end of the text has no blank to close it.
  endToken(position);
  return links;
}

bool LaunchWithDesktopOpener(const char* url) { return Process::Launch(url, nullptr, nullptr); }

bool OpenLink(const std::string& url, LinkLauncher launch) {
  if (!IsOpenableLink(url) || launch == nullptr) return false;
  return launch(url.c_str());
}
