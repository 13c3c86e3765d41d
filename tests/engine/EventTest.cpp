// Events: order, keys, and changes to the subscriber list during a raise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Event.h"

TEST(EventTest, RunsHandlersInSubscriptionOrderWithArguments) {
    Engine::Event<int> e;
    std::vector<std::string> calls;
    e.Subscribe([&](int v) { calls.push_back("a" + std::to_string(v)); });
    e.Subscribe([&](int v) { calls.push_back("b" + std::to_string(v)); });
    e.Raise(1);
    e.Raise(2);
    // Each raise goes through the whole list before the next begins, so the calls alternate and
    // are not grouped by handler.
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
}

TEST(EventTest, UnsubscribeDuringRaiseIsSafeAndSkipsRemovedHandlers) {
    Engine::Event<> e;
    std::vector<int> calls;
    // Declared ahead of the first handler, which captures it by reference and reads the token only
    // when raised, after the assignment below.
    Engine::Event<>::Token second = 0;
    e.Subscribe([&] {
        calls.push_back(1);
        e.Unsubscribe(second);  // a later handler removed mid-raise does not run
    });
    second = e.Subscribe([&] { calls.push_back(2); });
    Engine::Event<>::Token self = 0;
    self = e.Subscribe([&] {
        calls.push_back(3);
        e.Unsubscribe(self);  // removing itself
    });
    e.Raise();
    e.Raise();
    // The first raise runs 1, skips 2 and runs 3; the second runs only 1. That second run
    // unsubscribes a token already gone, which must do no harm to the list.
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 1}));
    EXPECT_EQ(e.Count(), 1u);
}

TEST(EventTest, HandlersAddedDuringRaiseRunFromTheNextRaise) {
    Engine::Event<> e;
    int added = 0;
    e.Subscribe([&] {
        // Adding many forces the storage to grow while the outer handler is running.
        for (int i = 0; i < 100; ++i) e.Subscribe([&] { ++added; });
    });
    e.Raise();
    EXPECT_EQ(added, 0);
    e.Raise();
    // The outer handler adds 100 more in this raise too, but those wait as well, so the count is
    // 100 and not 200.
    EXPECT_EQ(added, 100);
}

TEST(EventTest, KeyedSubscriptionsDropTogetherAndExceptionsLeaveTheListUsable) {
    Engine::Event<> e;
    int a = 0, b = 0;
    // Both hold 0, so only their addresses tell the two keys apart.
    const int keyA = 0, keyB = 0;
    e.Subscribe(&keyA, [&] { ++a; });
    e.Subscribe(&keyB, [&] { ++b; });
    e.Subscribe(&keyA, [&] { ++a; });
    // Drops the first and third subscriptions and must leave the one between them in place.
    e.UnsubscribeAll(&keyA);
    e.Raise();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);

    Engine::Event<> failing;
    failing.Subscribe([] { throw std::runtime_error("boom"); });
    EXPECT_THROW(failing.Raise(), std::runtime_error);
    // Clear has to work after a raise that ended in an exception; the next Raise then finds no
    // handler to throw.
    failing.Clear();
    EXPECT_NO_THROW(failing.Raise());
    EXPECT_TRUE(failing.Empty());
}
