// The window program's hold on catalog requests: a request waits for the
// release and then goes to the source; a stop ends the wait without asking it.

#include "app/HeldCatalogSource.h"
#include "base/CancellationError.h"

#include "support/LibraryFakes.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace pallwick;
using namespace pallwick::test;

namespace {

TEST(HeldCatalogSource, ARequestWaitsForTheReleaseThenAsksTheSource)
{
    FakeCatalogSource source;
    HeldCatalogSource held(source);
    std::stop_source stop;
    auto request = std::async(std::launch::async, [&] { return held.fetch(stop.get_token()); });
    // Not a measurement: a request that does not wait would have reached the
    // source by now.
    EXPECT_EQ(request.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_EQ(source.fetches(), 0);

    held.release();
    request.get();
    EXPECT_EQ(source.fetches(), 1);
    // Once released, requests go at once.
    held.fetch(stop.get_token());
    EXPECT_EQ(source.fetches(), 2);
}

TEST(HeldCatalogSource, AStopEndsTheWaitAsACancellationWithoutAskingTheSource)
{
    FakeCatalogSource source;
    HeldCatalogSource held(source);
    std::stop_source stop;
    auto request = std::async(std::launch::async, [&] { return held.fetch(stop.get_token()); });
    stop.request_stop();
    EXPECT_THROW(request.get(), CancellationError);
    EXPECT_EQ(source.fetches(), 0);
}

} // namespace
