// The stack's life in one process: built by the first call, extended by a pushed layer,
// and gone after Shutdown. One test, because the order is the point.
#include <string>

#include <gtest/gtest.h>

#include "System/File/File.h"
#include "System/File/FileStack.h"

namespace {

u32 gSeen = 0;

bool CountRequest(File::FileLayer* layer, File::FileRequest* request) {
  ++gSeen;
  return FileStack::SendDown(layer, request);
}

TEST(FileStackTest, BuiltOnFirstUseAndEmptyAfterShutdown) {
  File::FileLayer* initial = FileStack::Top();
  ASSERT_NE(initial, nullptr);
  EXPECT_EQ(initial->lower, nullptr);
  for (File::FileHandler handler : initial->handlers) EXPECT_EQ(handler, FileStack::LazyInit);

  EXPECT_TRUE(File::IsDirectory("/")) << "the first call is served by the POSIX layer";
  File::FileLayer* posix = FileStack::Top();
  ASSERT_NE(posix, initial);
  ASSERT_NE(posix->lower, nullptr);
  EXPECT_EQ(posix->lower->lower, nullptr) << "the null layer is at the bottom";
  File::FileInfo info{};
  EXPECT_FALSE(FileStack::GetFileInfoFromLayer(posix->lower, "/", &info)) << "the null layer fails everything";
  EXPECT_TRUE(FileStack::GetFileInfoFromLayer(posix, "/", &info));

  File::FileLayer image{};
  image.handlers[File::kOpGetFileType - 1] = CountRequest;
  image.handlers[File::kOpOpen - 1] = CountRequest;
  FileStack::PushLayer(image);
  File::FileLayer* top = FileStack::Top();
  EXPECT_EQ(top->lower, posix);
  EXPECT_EQ(top->self, top);
  EXPECT_EQ(top->handlers[File::kOpDelete - 1], posix->handlers[File::kOpDelete - 1]) << "empty slots inherit";
  EXPECT_TRUE(File::IsDirectory("/"));
  // RemoveDirectoryTree opens the folder through the top too.
  EXPECT_FALSE(File::RemoveDirectoryTree("/no-such-folder-here", 0));
  EXPECT_EQ(gSeen, 2u);

  FileStack::Shutdown();
  EXPECT_EQ(FileStack::Top(), nullptr);
  File::File* file = nullptr;
  EXPECT_FALSE(File::IsDirectory("/"));
  EXPECT_FALSE(File::Open("/dev/null", 0x1001, &file));
  EXPECT_FALSE(File::GetFileInfo("/", &info));
  EXPECT_EQ(File::GetCanonicalKey("/tmp"), "");
  EXPECT_EQ(File::GetFreeSpace("/"), 0u);
  FileStack::Shutdown();  // a second shutdown (the module's, at exit) changes nothing
}

}  // namespace
