// A host that polls progress, finished flag and code from four threads at
// 1 kHz through a whole Tolv-05 job (erase phase, then program phase), as a
// window timer and a few watchers might. Under ThreadSanitizer any race of
// the getters with the job's worker is a failure of its own; here each
// thread checks what it saw: progress within 0-100, falling only where a
// phase starts again at 0, and once the flag is seen, the job's final code
// in every later read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "kvn_isp.h"
#include "product_rig.h"

namespace kvn::test {
namespace {

constexpr int kPollingThreads = 4;
constexpr auto kPollPeriod = std::chrono::milliseconds(1);
// Reads of the code after the flag was seen.
constexpr int kReadsAfterFinish = 20;

struct ThreadView {
  std::vector<int32_t> progress;  // until the flag was seen
  bool sawFinished = false;
  std::vector<uint16_t> codesAfterFinish;
};

ThreadView Poll(const std::atomic<bool> &stop) {
  ThreadView view;
  auto next = Clock::now();
  for (;;) {
    // Set only once the job has finished (or never will): a read of the
    // flag after it sees the flag too.
    const bool stopping = stop.load(std::memory_order_acquire);
    view.progress.push_back(KvnISP_GetISPProcessPos());
    if (KvnISP_IsWorkFinished() != 0) {
      view.sawFinished = true;
      for (int i = 0; i < kReadsAfterFinish; ++i) view.codesAfterFinish.push_back(KvnISP_GetLastErrorCode());
      break;
    }
    if (stopping) break;
    next += kPollPeriod;
    std::this_thread::sleep_until(next);
  }
  return view;
}

// Falls of the progress: each one must be a phase starting again.
int Falls(int32_t before, const std::vector<int32_t> &progress) {
  int falls = 0;
  for (int32_t value : progress) {
    if (value < before) ++falls;
    before = value;
  }
  return falls;
}

struct PollingCase {
  const char *name;
  sim::ModelOptions options;
  uint16_t code;  // how the job ends
  int phases;     // progress runs of the job, each starting at 0
};

void PrintTo(const PollingCase &c, std::ostream *os) { *os << c.name; }

const PollingCase kCases[] = {
    {"UpgradedProduct", {{"chip", "Tolv-05"}}, 0, 2},
    {"ProductFailingTheVerify", {{"chip", "Tolv-05"}, {"fault", "badsum:verify"}}, 26, 2},
};

class FourThreadHost : public ::testing::TestWithParam<PollingCase> {};

TEST_P(FourThreadHost, SeesSaneProgressAndTheFinalCodeWithTheFlag) {
  const PollingCase &c = GetParam();
  ProductRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  ASSERT_NE(rig.Add(c.options).model, nullptr);
  JobRequest request;
  request.chip = "Tolv-05";
  request.binImage = PatternImage(0x4000, 4);

  const int32_t progressBefore = KvnISP_GetISPProcessPos();
  JobOutcome outcome = rig.Start(request);
  ASSERT_EQ(outcome.startResult, 0);
  std::atomic<bool> stop{false};
  std::vector<ThreadView> views(kPollingThreads);
  std::vector<std::thread> threads;
  for (ThreadView &view : views) threads.emplace_back([&view, &stop] { view = Poll(stop); });
  rig.Finish(request, outcome);
  stop.store(true, std::memory_order_release);
  for (std::thread &t : threads) t.join();
  ASSERT_EQ(outcome.code, c.code);
  const uint16_t finalCode = KvnISP_GetLastErrorCode();
  ASSERT_EQ(finalCode, c.code);

  for (std::size_t i = 0; i < views.size(); ++i) {
    SCOPED_TRACE("thread " + std::to_string(i));
    const ThreadView &view = views[i];
    ASSERT_TRUE(view.sawFinished);
    EXPECT_GT(view.progress.size(), 100u) << "the thread hardly polled during the job";
    EXPECT_TRUE(std::all_of(view.progress.begin(), view.progress.end(),
                            [](int32_t p) { return p >= 0 && p <= 100; }));
    // The first phase may start below the previous job's last value.
    const int allowedFalls = c.phases - 1 + (progressBefore > 0 ? 1 : 0);
    EXPECT_LE(Falls(progressBefore, view.progress), allowedFalls) << "progress fell within a phase";
    EXPECT_EQ(view.progress.back(), 100) << "both cases fail, if at all, after the data phase";
    for (uint16_t code : view.codesAfterFinish) EXPECT_EQ(code, finalCode);
  }
}

INSTANTIATE_TEST_SUITE_P(Tolv05, FourThreadHost, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PollingCase> &info) { return info.param.name; });

}  // namespace
}  // namespace kvn::test
