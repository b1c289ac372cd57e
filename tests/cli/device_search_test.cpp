// The rules of finding a device: the boot-id retry, --wait, the window for
// permissions udev has not applied yet, and the choice among several
// matches. The probe and the clock are fakes, so no time passes.
#include "device_search.h"

#include "kvn_product.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

namespace kvnisp {
namespace {

using namespace std::chrono_literals;

// A scripted world: what each id pair shows as a function of fake time.
struct FakeWorld {
  // Fake time; it starts at the clock's epoch and moves only when the search sleeps.
  std::chrono::steady_clock::time_point now{};
  // Total time slept so far; the appearance times below are compared against this, not against
  // now.
  std::chrono::milliseconds slept{0};
  // Number of Probe calls, one per id pair per round.
  int probes = 0;
  // Returned by the clock's interrupt check; once true the search must stop.
  bool interrupt = false;
  // productId -> (from time, library count, node error)
  struct Appearance {
    std::chrono::milliseconds from;
    int count;
    int nodeError;
    std::chrono::milliseconds deniedUntil{0};
  };
  // Keyed by product id alone; the vendor id of the probed pair is not compared.
  std::map<uint16_t, Appearance> devices;

  // Returns an empty probe for an unknown id or before the product appears. Otherwise it returns
  // one node at /dev/hidraw0, whose open error and library count depend on whether access is still
  // refused, plus one name per counted interface.
  PairProbe Probe(const IdPair &ids) {
    ++probes;
    PairProbe probe;
    probe.ids = ids;
    auto it = devices.find(ids.productId);
    if (it == devices.end() || slept < it->second.from) return probe;
    HidrawNode node;
    node.devicePath = "/dev/hidraw0";
    node.vendorId = ids.vendorId;
    node.productId = ids.productId;
    node.openError = slept < it->second.deniedUntil ? it->second.nodeError : 0;
    probe.nodes.push_back(node);
    // A refused node is seen but unusable, so the library count is 0 while openError is set.
    probe.libraryCount = node.openError == 0 ? it->second.count : 0;
    for (int i = 0; i < probe.libraryCount; ++i) probe.names.push_back("dev" + std::to_string(i));
    return probe;
  }

  // The three callbacks give the search its time, its sleep and its interrupt check; sleeping only
  // advances now and slept, so no real time passes.
  SearchClock Clock() {
    return {[this] { return now; },
            [this](std::chrono::milliseconds pause) {
              now += pause;
              slept += pause;
            },
            [this] { return interrupt; }};
  }

  // Searches the default candidate pairs, normal then boot loader, from index first, with wait in
  // seconds or nullopt for a single round.
  SearchOutcome Search(std::optional<double> wait, size_t first = 0) {
    std::vector<IdPair> pairs = CandidateIds(CommonOptions{});
    return SearchDevices(pairs, first, wait, [this](const IdPair &ids) { return Probe(ids); }, Clock());
  }
};

constexpr uint16_t kNormal = KVN_DEVICE_PRODUCT_ID;
constexpr uint16_t kBoot = KVN_BOOT_PRODUCT_ID;

TEST(CandidateIds, ProductPairsOrGivenPairOnly) {
  std::vector<IdPair> pairs = CandidateIds(CommonOptions{});
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].productId, KVN_DEVICE_PRODUCT_ID);
  EXPECT_FALSE(pairs[0].bootLoader);
  EXPECT_EQ(pairs[1].vendorId, KVN_BOOT_VENDOR_ID);
  EXPECT_EQ(pairs[1].productId, KVN_BOOT_PRODUCT_ID);
  EXPECT_TRUE(pairs[1].bootLoader);
  CommonOptions given;
  given.vendorId = 0x1234;
  given.productId = 0x5678;
  pairs = CandidateIds(given);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(FormatIds(pairs[0].vendorId, pairs[0].productId), "1234:5678");
}

TEST(SearchDevices, BothPairsAreCountedTogether) {
  FakeWorld world;
  world.devices[kNormal] = {0ms, 1, 0};
  world.devices[kBoot] = {0ms, 1, 0};
  SearchOutcome outcome = world.Search(std::nullopt);
  ASSERT_EQ(outcome.result, SearchResult::kFound);
  EXPECT_EQ(outcome.pairIndex, 0u);
  // Both pairs are probed in the one round although the first already answered, and the first pair
  // wins.
  EXPECT_EQ(world.probes, 2);   // a product in its boot loader is a product too
  ASSERT_EQ(outcome.lastProbes.size(), 2u);
  EXPECT_EQ(outcome.lastProbes[1].libraryCount, 1);
}

TEST(SearchDevices, BootIdsWhenNothingAnswersUnderTheNormalOnes) {
  FakeWorld world;
  world.devices[kBoot] = {0ms, 2, 0};
  SearchOutcome outcome = world.Search(std::nullopt);
  ASSERT_EQ(outcome.result, SearchResult::kFound);
  EXPECT_EQ(outcome.pairIndex, 1u);
  EXPECT_EQ(outcome.probe.libraryCount, 2);
  EXPECT_EQ(outcome.probe.ids.productId, kBoot);
}

// first = 1 skips the normal pair although it is present.
TEST(SearchDevices, StartingPastTheFirstPairSkipsIt) {
  FakeWorld world;
  world.devices[kNormal] = {0ms, 1, 0};
  world.devices[kBoot] = {0ms, 1, 0};
  SearchOutcome outcome = world.Search(std::nullopt, 1);
  ASSERT_EQ(outcome.result, SearchResult::kFound);
  EXPECT_EQ(outcome.pairIndex, 1u);
}

// The product appears only at 1000 ms, so one round of two probes with no sleep finds nothing; a
// wait of 0.0 behaves the same.
TEST(SearchDevices, WithoutWaitOneRoundDecides) {
  FakeWorld world;
  world.devices[kNormal] = {1000ms, 1, 0};
  SearchOutcome outcome = world.Search(std::nullopt);
  EXPECT_EQ(outcome.result, SearchResult::kNotFound);
  EXPECT_EQ(world.probes, 2);
  EXPECT_EQ(world.slept, 0ms);
  EXPECT_EQ(world.Search(0.0).result, SearchResult::kNotFound);
}

TEST(SearchDevices, WaitFindsAProductThatAppearsLater) {
  FakeWorld world;
  world.devices[kBoot] = {3000ms, 1, 0};
  SearchOutcome outcome = world.Search(10.0);
  ASSERT_EQ(outcome.result, SearchResult::kFound);
  EXPECT_EQ(outcome.pairIndex, 1u);
  EXPECT_GE(world.slept, 3000ms);
  // Probes repeat every kProbeInterval, so the search overshoots the appearance at 3000 ms by at
  // most one interval.
  EXPECT_LT(world.slept, 3000ms + kProbeInterval + 1ms);
}

TEST(SearchDevices, WaitEndsAfterItsTime) {
  FakeWorld world;
  SearchOutcome outcome = world.Search(2.0);
  EXPECT_EQ(outcome.result, SearchResult::kNotFound);
  EXPECT_GE(world.slept, 2000ms);
  EXPECT_LT(world.slept, 2000ms + kProbeInterval + 1ms);
  // After giving up, lastProbes still holds the final round's results for both pairs.
  EXPECT_EQ(outcome.lastProbes.size(), 2u);
}

// Without a wait, a node refused for an hour is a permission problem at once, with no retry.
TEST(SearchDevices, RefusedNodeWithoutWaitIsAPermissionProblemAtOnce) {
  FakeWorld world;
  world.devices[kNormal] = {0ms, 1, EACCES, 1h};
  SearchOutcome outcome = world.Search(std::nullopt);
  EXPECT_EQ(outcome.result, SearchResult::kPermissionDenied);
  EXPECT_TRUE(outcome.probe.HasDeniedNode());
  EXPECT_EQ(world.slept, 0ms);
}

// Access is refused from 1000 ms to 2500 ms; the search keeps probing through those 1.5 s and
// finds the node once it opens.
TEST(SearchDevices, RefusedNodeRightAfterItAppearsIsRetriedWhileWaiting) {
  FakeWorld world;
  // Appears at 1 s, udev grants access 1.5 s later.
  world.devices[kNormal] = {1000ms, 1, EACCES, 2500ms};
  SearchOutcome outcome = world.Search(30.0);
  ASSERT_EQ(outcome.result, SearchResult::kFound);
  EXPECT_GE(world.slept, 2500ms);
}

// EPERM counts like EACCES. When refusal lasts past the window, the search gives up
// kPermissionWindow after the node appeared, give or take one probe interval.
TEST(SearchDevices, RefusedNodeForLongerThanTheWindowIsAPermissionProblem) {
  FakeWorld world;
  world.devices[kNormal] = {1000ms, 1, EPERM, 1h};
  SearchOutcome outcome = world.Search(30.0);
  ASSERT_EQ(outcome.result, SearchResult::kPermissionDenied);
  EXPECT_GE(world.slept, 1000ms + kPermissionWindow);
  EXPECT_LT(world.slept, 1000ms + kPermissionWindow + kProbeInterval + 1ms);
}

// The node appears at 750 ms, before the 1 s wait ends, and opens at 2000 ms, so the search must
// keep going past the wait's end while the permission window runs.
TEST(SearchDevices, WindowOutlastsTheEndOfTheWait) {
  FakeWorld world;
  // Appears just before --wait 1 ends; access comes 1 s after that end.
  world.devices[kNormal] = {750ms, 1, EACCES, 2000ms};
  EXPECT_EQ(world.Search(1.0).result, SearchResult::kFound);
}

// With interrupt set from the start, the search returns kInterrupted before sleeping once.
TEST(SearchDevices, InterruptEndsTheWait) {
  FakeWorld world;
  world.interrupt = true;
  EXPECT_EQ(world.Search(60.0).result, SearchResult::kInterrupted);
  EXPECT_EQ(world.slept, 0ms);
}

}  // namespace
}  // namespace kvnisp
