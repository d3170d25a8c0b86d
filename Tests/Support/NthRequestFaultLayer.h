// A file layer for tests, pushed on top of the stack: it counts the writes and the moves
// that pass it and fails a chosen one with a system error, as a disk that fills up or
// fails would, and it can answer every free-space question with a given figure. Every
// other request passes down unchanged.
#pragma once

#include <string>

#include "System/Types.h"

namespace NthRequestFaultLayer {

// Pushes the layer once per process; later calls only clear it.
void Install();
// Forgets the fault, the counts and the free-space answer.
void Clear();

// The index-th Write or WriteAt since Clear (from 1) fails with errno errorNumber and
// writes nothing; later writes pass.
void FailWrite(u32 index, int errorNumber);
// The index-th Move since Clear fails with errno errorNumber, and so does every later Move
// with the same source, as the retries of a rename that keeps failing would.
void FailMove(u32 index, int errorNumber);
// GetFreeSpace answers this many bytes for every path.
void AnswerFreeSpace(u64 bytes);

u32 WriteCount();
u32 MoveCount();
// What the failed request named (the written file's name, the move's source); "" until
// the fault has struck.
const std::string& FailedSubject();

}  // namespace NthRequestFaultLayer
