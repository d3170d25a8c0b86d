// The keys of the terminal front end, decoded from the bytes a terminal in raw mode sends:
// single bytes for the control keys, escape sequences for the cursor keys, UTF-8 for the
// characters. A lone Escape looks like the start of a sequence, so the reader ends a
// pending sequence (Flush) when no byte follows within kEscapeWaitMilliseconds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "System/Types.h"

// Terminals send a sequence in one burst; a person cannot type its second byte this fast.
constexpr u32 kEscapeWaitMilliseconds = 50;

struct Key {
  enum Kind {
    kCharacter,  // text holds it, UTF-8; the blank included
    kEnter,
    kEscape,
    kInterrupt,  // Ctrl-C
    kBackspace,
    kClearLine,  // Ctrl-U
    kTab,
    kUp,
    kDown,
    kPageUp,
    kPageDown,
    kHome,
    kEnd,
    kClosed,  // the terminal will send nothing more
  };

  Kind kind;
  std::string text;

  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  // Appends the keys completed by these bytes. Bytes and sequences that are no key of ours
  // are dropped.
  void Feed(std::string_view bytes, std::vector<Key>* keys);
  // Whether the bytes so far are the start of a sequence or of a character.
  bool Pending() const { return !pending_.empty(); }
  // Ends what is pending: a lone Escape is the Escape key; the rest is dropped.
  void Flush(std::vector<Key>* keys);

 private:
  void FeedByte(char byte, std::vector<Key>* keys);
  void EndSequence(std::vector<Key>* keys);

  std::string pending_;
};
