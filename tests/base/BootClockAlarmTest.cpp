#include "base/BootClockAlarm.h"

#include "support/QtEvents.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pallwick;
using namespace pallwick::test;
using namespace std::chrono_literals;

namespace {

TEST(BootClockAlarmTest, CountsTheMachinesSleepOnLinux)
{
    qtApplication();
    BootClockAlarm alarm;
    EXPECT_TRUE(alarm.countsSleep());
}

TEST(BootClockAlarmTest, RingsOnceAfterTheLastSet)
{
    qtApplication();
    BootClockAlarm alarm;
    QSignalSpy rang(&alarm, &Alarm::rang);
    alarm.set(1h);
    alarm.set(1ms); // replaces the hour
    ASSERT_TRUE(deliverUntil([&] { return rang.count() == 1; }));

    // Once rung, it stays quiet until set again: a later alarm is the only
    // other thing that can ring.
    alarm.set(2ms);
    ASSERT_TRUE(deliverUntil([&] { return rang.count() == 2; }));
}

TEST(BootClockAlarmTest, ClearedAlarmDoesNotRing)
{
    qtApplication();
    BootClockAlarm cleared;
    BootClockAlarm witness;
    QSignalSpy clearedRang(&cleared, &Alarm::rang);
    QSignalSpy witnessRang(&witness, &Alarm::rang);
    cleared.set(1ms);
    cleared.clear();
    // A witness set later for longer: once it has rung, the cleared one would
    // have rung before it.
    witness.set(20ms);
    ASSERT_TRUE(deliverUntil([&] { return witnessRang.count() == 1; }));
    EXPECT_EQ(clearedRang.count(), 0);
}

} // namespace
