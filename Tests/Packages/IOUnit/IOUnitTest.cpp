/*
 * Tests the rules that the units share: how a chain is released, how a container hands out its
 * block, and what happens to an inner unit when Create fails. Tracing and recording units write
 * their closes and destructions into one journal, so the order across a whole chain can be
 * compared as a list. Further tests cover the append position and the numeric type codes.
 */
#include "Packages/IOUnit/IOUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Packages/IOUnit/IOChecksumUnit.h"
#include "Packages/IOUnit/IORangeUnit.h"
#include "Packages/IOUnit/IOVerifyUnit.h"
#include "Support/RecordingIOUnit.h"

namespace {

using Journal = std::vector<std::string>;

// A forwarding unit that records its close and destruction, and whether its
// destruction freed a block.
class TracingUnit : public TypedIOUnit<IOUnitTypeCode("trac")> {
 public:
  // The journal is kept as a pointer and written to from the destructor, so it has to outlive the
  // unit. The last argument becomes the result of Close.
  TracingUnit(u8 owned, IOUnit* inner, Journal* journal, const char* name, bool closes)
      : TypedIOUnit(owned, inner), journal_(journal), name_(name), closes_(closes) {}
  ~TracingUnit() override { journal_->push_back(name_ + (OwnsMemory() ? ":destroy+free" : ":destroy")); }

  static TracingUnit* Create(IOUnitContainer* container, Journal* journal, const char* name, IOUnit* inner,
                             bool closes = true) {
    // Construct supplies the ownership flag and the inner unit itself; the remaining arguments are
    // passed on to the constructor.
    return IOUnitMemory::Construct<TracingUnit>(container, inner, journal, name, closes);
  }

 protected:
  // Does not touch the inner unit. That the units below are closed as well is the work of
  // IOUnit::Release, which goes down the chain.
  bool Close() override {
    journal_->push_back(name_ + ":close");
    return closes_;
  }

 private:
  Journal* journal_;
  std::string name_;
  bool closes_;
};

TEST(IOUnitRelease, ContainerChainOverSharedBottomStopsAtTheBottom) {
  Journal journal;
  RecordingIOUnit* bottom = RecordingIOUnit::Create(nullptr, &journal, "bottom");
  IOUnit::AddRef(bottom);

  IOUnitContainer container;
  // The zero entry reserves nothing: after two units the container is used up.
  container.Allocate({sizeof(TracingUnit), sizeof(TracingUnit), 0});
  // Built first, so lower owns the block in which upper also lives.
  TracingUnit* lower = TracingUnit::Create(&container, &journal, "lower", bottom);
  TracingUnit* upper = TracingUnit::Create(&container, &journal, "upper", lower);
  ASSERT_NE(upper, nullptr);
  EXPECT_TRUE(lower->OwnsMemory());
  EXPECT_FALSE(upper->OwnsMemory());
  EXPECT_EQ(container.Remaining(), 0u);

  EXPECT_TRUE(IOUnit::Release(upper));
  // All the closes come before the first destruction, so a closing unit can still use those below
  // it. The block is freed with lower, the last unit in it to go.
  EXPECT_EQ(journal, (Journal{"upper:close", "lower:close", "upper:destroy", "lower:destroy+free"}));
  EXPECT_EQ(bottom->ReferenceCount(), 1);

  journal.clear();
  EXPECT_TRUE(IOUnit::Release(bottom));
  EXPECT_EQ(journal, (Journal{"bottom:close", "bottom:destroy"}));
}

TEST(IOUnitRelease, TwoChainsSharingABottomUnit) {
  Journal journal;
  RecordingIOUnit* bottom = RecordingIOUnit::Create(nullptr, &journal, "bottom");
  // One reference for each chain; creation gave only the first.
  IOUnit::AddRef(bottom);
  IOUnit* first = TracingUnit::Create(nullptr, &journal, "a2", TracingUnit::Create(nullptr, &journal, "a1", bottom));
  IOUnit* second = TracingUnit::Create(nullptr, &journal, "b1", bottom);

  EXPECT_TRUE(IOUnit::Release(first));
  // Without a container each tracing unit has a block of its own and frees it. The shared bottom
  // does not appear, as it merely lost a reference.
  EXPECT_EQ(journal, (Journal{"a2:close", "a1:close", "a2:destroy+free", "a1:destroy+free"}));
  EXPECT_EQ(bottom->ReferenceCount(), 1);

  journal.clear();
  EXPECT_TRUE(IOUnit::Release(second));
  EXPECT_EQ(journal, (Journal{"b1:close", "bottom:close", "b1:destroy+free", "bottom:destroy"}));
}

TEST(IOUnitRelease, AHeldTopOnlyLosesAReference) {
  Journal journal;
  IOUnit* top = TracingUnit::Create(nullptr, &journal, "top", RecordingIOUnit::Create(nullptr, &journal, "bottom"));
  IOUnit::AddRef(top);
  EXPECT_TRUE(IOUnit::Release(top));
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(top->ReferenceCount(), 1);
  EXPECT_TRUE(IOUnit::Release(top));
  // Two closes and two destructions, all from the second release.
  EXPECT_EQ(journal.size(), 4u);
}

TEST(IOUnitRelease, AFailedCloseFailsTheReleaseButEveryUnitGoes) {
  Journal journal;
  RecordingIOUnit* bottom = RecordingIOUnit::Create(nullptr, &journal, "bottom");
  // Only mid reports a failed close. The units below it must still be closed and all three
  // destroyed, while the failure becomes the result of the release.
  IOUnit* top = TracingUnit::Create(nullptr, &journal, "top", TracingUnit::Create(nullptr, &journal, "mid", bottom, false));
  EXPECT_FALSE(IOUnit::Release(top));
  EXPECT_EQ(journal, (Journal{"top:close", "mid:close", "bottom:close", "top:destroy+free", "mid:destroy+free",
                              "bottom:destroy"}));
}

TEST(IOUnitContainer, CreateWithoutInnerUnitTakesNoShare) {
  Journal journal;
  IOUnitContainer container;
  container.Allocate({sizeof(IORangeUnit), sizeof(IOVerifyUnit), sizeof(RecordingIOUnit)});
  const u32 full = container.Remaining();

  IOChecksumUnit* checksum = reinterpret_cast<IOChecksumUnit*>(1);
  EXPECT_EQ(IORangeUnit::Create(&container, 0, 10, nullptr), nullptr);
  EXPECT_EQ(IOVerifyUnit::Create(&container, 0, 512, nullptr), nullptr);
  // The callback has to be real: with a null one Create returns the inner unit, which is null here
  // too, and the check would prove nothing.
  EXPECT_EQ(IOChecksumUnit::CreateCRC32(&container, 10, [](void*, u64) { return true; }, 0, &checksum, nullptr), nullptr);
  EXPECT_EQ(checksum, nullptr);
  EXPECT_EQ(container.Remaining(), full);

  // The first unit really built still gets the block's ownership.
  RecordingIOUnit* bottom = RecordingIOUnit::Create(&container, &journal, "bottom");
  EXPECT_TRUE(bottom->OwnsMemory());
  EXPECT_TRUE(IOUnit::Release(bottom));
}

TEST(IOUnitContainer, AUnitThatDoesNotFitIsNotBuiltAndReleasesItsInner) {
  Journal journal;
  IOUnitContainer container;
  container.Allocate({sizeof(RecordingIOUnit)});
  RecordingIOUnit* bottom = RecordingIOUnit::Create(&container, &journal, "bottom");
  ASSERT_NE(bottom, nullptr);
  // The container has room for the recording unit alone. Create takes over the caller's reference
  // even when it fails, so bottom is closed and destroyed here and must not be released again.
  EXPECT_EQ(IORangeUnit::Create(&container, 0, 10, bottom), nullptr);
  EXPECT_EQ(journal, (Journal{"bottom:close", "bottom:destroy"}));
}

TEST(IOUnitContainer, AFailedInnerSizeReleasesTheInnerUnitBeforeAnyShareIsTaken) {
  Journal journal;
  IOUnitContainer container;
  container.Allocate({sizeof(IOVerifyUnit)});
  const u32 full = container.Remaining();
  RecordingIOUnit* bottom = RecordingIOUnit::Create(nullptr, &journal, "bottom");
  bottom->failGetSize = true;
  EXPECT_EQ(IOVerifyUnit::Create(&container, 0, 512, bottom), nullptr);
  // The size query comes first and its failure ends the creation, so the container's space stays
  // untouched.
  EXPECT_EQ(journal, (Journal{"bottom:G", "bottom:close", "bottom:destroy"}));
  EXPECT_EQ(container.Remaining(), full);
}

TEST(IOUnitAppend, WritesAtTheUnitsPositionAndAdvancesOnlyOnSuccess) {
  RecordingIOUnit* unit = RecordingIOUnit::Create();
  EXPECT_TRUE(IOUnit::Append(unit, "abc", 3));
  EXPECT_TRUE(IOUnit::Append(unit, "de", 2));
  unit->failWrites = true;
  // The failed append is tried at 5 and leaves the position there, so a repeated call would write
  // to the same place.
  EXPECT_FALSE(IOUnit::Append(unit, "fg", 2));
  EXPECT_EQ(unit->AppendPosition(), 5u);
  EXPECT_EQ(unit->TakeCalls(), (Journal{"W 0 3", "W 3 2", "W 5 2"}));
  EXPECT_EQ(std::string(unit->Data().begin(), unit->Data().end()), "abcde");
  EXPECT_TRUE(IOUnit::Release(unit));
}

// Each code packs four characters with the first in the highest byte: "alig" is 61 6C 69 67.
// Shorter names are padded with a space, which gives "crc " its final 20.
TEST(IOUnitTypes, CodesReadAsTheirTexts) {
  EXPECT_EQ(kIOAlignUnitType, 0x616C6967u);
  EXPECT_EQ(kIOFileUnitType, 0x66696C65u);
  EXPECT_EQ(kIOLockUnitType, 0x6C6F636Bu);
  EXPECT_EQ(kIORangeUnitType, 0x72616E67u);
  EXPECT_EQ(kIOVerifyUnitType, 0x76657269u);
  EXPECT_EQ(kIOChecksumUnitType, 0x63726320u);
}

}  // namespace
