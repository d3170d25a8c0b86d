#include "System/File/FileStack.h"

#include "System/File/Filestack_Posix.h"
#include "System/GlobalUse/CoreModules.h"
#include "System/Memory/Memory.h"

namespace FileStack {

using File::FileLayer;
using File::FileRequest;

namespace {

bool NullHandler(FileLayer*, FileRequest* request) { return request->op == File::kOpShutdown; }

// Every slot builds the stack. The first request arrives on the main thread during
// start-up, before any other thread exists, so the build needs no lock.
FileLayer MakeInitialLayer() {
  FileLayer layer{};
  for (auto& handler : layer.handlers) handler = LazyInit;
  return layer;
}

FileLayer gInitialLayer = MakeInitialLayer();
FileLayer* gTop = &gInitialLayer;

// Holds the module while the program runs and hands it its shutdown.
GlobalUse gFileModule(CoreModule::kFile, Shutdown);

FileLayer* AllocateCopy(const FileLayer& image) {
  auto* layer = static_cast<FileLayer*>(Memory::RawAlloc(sizeof(FileLayer)));
  *layer = image;
  layer->self = layer;
  return layer;
}

}  // namespace

FileLayer* Top() { return gTop; }

bool Send(FileRequest* request) {
  FileLayer* top = gTop;
  if (top == nullptr || request->op < 1 || request->op > File::kOpCount) return false;
  return top->handlers[request->op - 1](top, request);
}

bool SendDown(FileLayer* layer, FileRequest* request) {
  FileLayer* lower = layer != nullptr ? layer->lower : nullptr;
  if (lower == nullptr || request->op < 1 || request->op > File::kOpCount) return false;
  return lower->handlers[request->op - 1](lower, request);
}

// The null layer at the bottom and the POSIX layer on it.
static void BuildStack() {
  FileLayer null{};
  for (auto& handler : null.handlers) handler = NullHandler;
  gTop = AllocateCopy(null);
  PushLayer(Posix::LayerImage());
}

void PushLayer(const FileLayer& image) {
  // After Shutdown the stack stays empty.
  if (gTop == nullptr) return;
  if (gTop == &gInitialLayer) BuildStack();
  FileLayer* layer = AllocateCopy(image);
  FileLayer* below = gTop;
  layer->lower = below;
  for (u32 i = 0; i < File::kOpCount; ++i) {
    if (layer->handlers[i] == nullptr) layer->handlers[i] = below->handlers[i];
  }
  gTop = layer;
}

bool LazyInit(FileLayer*, FileRequest* request) {
  BuildStack();
  return Send(request);
}

bool GetFileInfoFromLayer(FileLayer* layer, const char* path, File::FileInfo* out) {
  if (layer == nullptr || out == nullptr) return false;
  FileRequest request{};
  request.op = File::kOpGetFileInfo;
  request.path = path;
  request.info = out;
  return layer->handlers[request.op - 1](layer, &request);
}

void Shutdown() {
  FileLayer* top = gTop;
  if (top == nullptr || top == &gInitialLayer) {
    gTop = nullptr;
    return;
  }
  FileRequest request{};
  request.op = File::kOpShutdown;
  Send(&request);
  gTop = nullptr;
  while (top != nullptr) {
    FileLayer* lower = top->lower;
    Memory::Free(top, 0, __FILE__, __LINE__, "FileLayer");
    top = lower;
  }
}

}  // namespace FileStack
