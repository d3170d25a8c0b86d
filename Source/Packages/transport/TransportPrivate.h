// The transport's text handling and the rules of its answers, shared by its request
// builders.
#pragma once

#include <string>

#include "Packages/transport/Transport.h"
#include "System/Types.h"

namespace Transport {

constexpr i32 kPartialContent = 206;
// All that the transport speaks.
constexpr char kProtocols[] = "http,https";

// A Content-Length value: leading digits after optional blanks and sign, read as 64 bits
// (a download may pass 4 GB) and held at the limits; 0 when there are none.
i64 ParseContentLength(const char* text);

// The URL with every byte that may not appear in one escaped as %XX, UTF-8 bytes included.
std::string EscapeUrl(const char* url);

// A header value that would end its line early and start another.
bool HasLineBreak(const char* value);

// The protocols a request's redirects may go to: one that starts on https never leaves
// it, so that what was asked for in private is never sent on in the clear.
const char* RedirectProtocols(const char* url);

// Whether the listener asked for a range ({-1, -1} asks for none).
inline bool HasRange(DownloadRange range) { return range.first != -1 || range.last != -1; }

// A Content-Range value of one range, "bytes <first>-<last>/<total>"; total is -1 for
// "*". False for anything else, multiple ranges and unsatisfied ones included.
struct ContentRange {
  i64 first;
  i64 last;
  i64 total;
};
bool ParseContentRange(const char* text, ContentRange* out);

// Whether a success answer is one to the range asked for: a 206 answer must name that
// range in its Content-Range (ending sooner only where the whole body ends); any other
// success answer carries the whole body, and passes.
bool AnswersRange(const Response& response, DownloadRange range);

// The bytes at the head of a success answer's body that come before the range asked
// for: all of them up to its first byte when the server sent the whole body.
i64 BytesBeforeRange(const Response& response, DownloadRange range);

}  // namespace Transport
