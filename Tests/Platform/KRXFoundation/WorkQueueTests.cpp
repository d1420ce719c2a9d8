#include "KRXFoundation/Implements.h"
#include "KRXFoundation/ThreadedWorkQueue.h"
#include "Tests/Support/ContractRecorder.h"
#include "Tests/Support/MessageRecorder.h"
#include "Tests/Support/Threads.h"

#include <gmock/gmock.h>

#include <future>
#include <latch>
#include <thread>

namespace KRX
{
namespace
{
using testing::ElementsAre;
using zefkit::threads::AsyncExecutor;

class Request final : public Implements<IThreadedQueueRequest>
{
public:
    explicit Request(std::function<void()> inWork) : mWork(std::move(inWork)) {}
    void Execute() override { mWork(); }

private:
    const std::function<void()> mWork;
};

TEST(WorkQueue, RequestsRunSideBySide)
{
    constexpr int kWorkers = 3;
    std::latch allRunning(kWorkers + 1);
    ThreadedWorkQueue queue("test", kWorkers);
    for (int i = 0; i < kWorkers; ++i)
        queue.QueueRequest(MakeRef<Request>([&] { allRunning.arrive_and_wait(); }));
    allRunning.count_down();
    EXPECT_TRUE(Testing::PumpUntil([&] { return allRunning.try_wait(); }));
}

TEST(WorkQueue, APausedQueueStartsNothingAndThenKeepsItsOrderThroughAnException)
{
    const Testing::ContractRecorder contracts;
    std::vector<int> ran;
    ThreadedWorkQueue queue("test", 1);
    queue.QueueRequest(MakeRef<Request>([&] { queue.Pause(); }));
    queue.QueueRequest(MakeRef<Request>([&] { ran.push_back(1); }));
    queue.QueueRequest(MakeRef<Request>([] { throw Exception("broken"); }));
    queue.QueueRequest(MakeRef<Request>([&] { ran.push_back(2); }));
    queue.WaitUntilIdle();
    EXPECT_TRUE(ran.empty());

    queue.Resume();
    queue.WaitUntilIdle();
    EXPECT_THAT(ran, ElementsAre(1, 2));
    EXPECT_THAT(contracts.GetExpressions(), ElementsAre("unhandled exception: broken"));
}

TEST(Executor, AStopWhilePausedFinishesWhatRunsDropsTheRestAndCanBeFollowedByWork)
{
    std::vector<int> ran;
    std::latch running(1);
    std::latch dropped(1);
    AsyncExecutor executor("test", 1);
    executor.Post(
        [&]
        {
            running.count_down();
            dropped.wait();
            executor.Post([&] { ran.push_back(-1); });
            ran.push_back(1);
        });
    running.wait();
    executor.Pause();
    executor.Post([&, held = std::shared_ptr<void>(nullptr, [&](void*) { dropped.count_down(); })]
                  { ran.push_back(-2); });
    executor.Stop();
    EXPECT_THAT(ran, ElementsAre(1));

    executor.Post([&] { ran.push_back(2); });
    executor.Resume();
    executor.WaitUntilIdle();
    EXPECT_THAT(ran, ElementsAre(1, 2));
}

TEST(Executor, ADelayedTaskHoldsUpNeitherOthersNorTheEnd)
{
    std::atomic<int> sum = 0;
    {
        AsyncExecutor executor("test", 1);
        executor.Post([&] { sum += 100; }, std::chrono::hours(1));
        executor.Post([&] { sum += 10; }, std::chrono::milliseconds(1));
        executor.Post([&] { sum += 1; });
        EXPECT_TRUE(Testing::PumpUntil([&] { return sum == 11; }));
    }
    EXPECT_EQ(sum, 11);
}

TEST(Executor, ATaskMayDestroyItsOwnExecutor)
{
    auto executor = std::make_unique<AsyncExecutor>("test", 2);
    std::latch posted(1);
    const auto done = std::make_shared<std::atomic<bool>>(false);
    executor->Post(
        [&, done]
        {
            posted.wait();
            executor.reset();
            *done = true;
        });
    posted.count_down();
    EXPECT_TRUE(Testing::PumpUntil([&] { return done->load(); }));
}

TEST(Executor, EveryTaskIsRunOrDroppedWhileThreadsPostPauseAndStop)
{
    const auto token = std::make_shared<std::atomic<int>>(0);
    AsyncExecutor executor("test", 3);
    const auto churn = [&]
    {
        for (int i = 0; i < 50; ++i)
        {
            executor.Post([&, token] { executor.Post([token] { ++*token; }); });
            executor.Pause();
            executor.Resume();
            i % 5 == 0 ? executor.Stop() : executor.WaitUntilIdle();
        }
    };
    std::array threads{std::async(std::launch::async, churn), std::async(std::launch::async, churn)};
    for (auto& thread : threads)
        thread.get();
    executor.Stop();
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_GT(*token, 0);
}
} // namespace
} // namespace KRX
