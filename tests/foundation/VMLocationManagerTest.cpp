/*
 * Drives the location manager with a scripted provider, so position, permission and geocoding
 * answers are chosen by the test. A test sets the provider up, starts the manager, drains the main
 * loop to let the queued answers arrive, and then reads what its blocks recorded. The counters on
 * the provider show what the manager asked of it. The main loop and the alert presenter are shared
 * by the whole process, so the fixture drains the one and clears the other around its tests.
 */
#include "foundation/VMLocationManager.h"

#include "platform/MainLoop.h"
#include "platform/ScriptedLocationProvider.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

Location at(double lat, double lon)
{
    Location l;
    l.latitude = lat;
    l.longitude = lon;
    return l;
}

class VMLocationManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Work queued by an earlier test would otherwise run inside this one.
        MainLoop::main().drain();
        provider->moveTo(at(30.2741, 120.1551));
        Placemark place;
        place.locality = "杭州市";
        provider->setPlacemarks({place});
    }
    void TearDown() override
    {
        // The presenter is static and may hold references to locals of a test body that has ended,
        // so it is cleared before the loop runs again.
        VMLocationManager::setAlertPresenter(nullptr);
        // Draining here lets pending work run while the provider and manager still exist; both are
        // destroyed after TearDown.
        MainLoop::main().drain();
    }

    struct Fix {
        Location location;
        std::optional<Placemark> placemark;
    };

    // The block keeps a reference to the vector, so the vector must outlive any call the manager
    // makes to it.
    VMLocationManager::SuccessBlock recordInto(std::vector<Fix>& fixes)
    {
        return [&fixes](const Location& l, const std::optional<Placemark>& p) { fixes.push_back({l, p}); };
    }

    std::shared_ptr<ScriptedLocationProvider> provider = std::make_shared<ScriptedLocationProvider>();
    // Initialised from provider, so it must stay declared after it; members are built in order of
    // declaration.
    VMLocationManager manager{provider};
};

TEST_F(VMLocationManagerTest, FirstFixGivesItsPlaceOnceAndStopsUpdating)
{
    std::vector<Fix> fixes;
    manager.startUpdatingLocationWithSuccess(recordInto(fixes), nullptr);
    MainLoop::main().drain();

    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_DOUBLE_EQ(fixes[0].location.latitude, 30.2741);
    ASSERT_TRUE(fixes[0].placemark);
    EXPECT_EQ(fixes[0].placemark->locality, "杭州市");
    // Permission starts undetermined, which leads to one when-in-use request and none for constant
    // use.
    EXPECT_EQ(provider->whenInUseRequests(), 1);
    EXPECT_EQ(provider->alwaysRequests(), 0);
    EXPECT_FALSE(provider->allowsBackgroundLocationUpdates());
    EXPECT_DOUBLE_EQ(provider->desiredAccuracy(), kLocationAccuracyKilometer);
    EXPECT_DOUBLE_EQ(provider->distanceFilter(), 1000.0);
    EXPECT_FALSE(provider->isUpdating());

    // Moving on after the first fix reports nothing more.
    provider->moveTo(at(30.2750, 120.1551));
    // The move before this one is about 100 m, inside the 1,000 m filter. This one is tens of
    // kilometres, so the filter can't explain the silence: updating has to have stopped.
    provider->moveTo(at(31.0, 121.0));
    MainLoop::main().drain();
    EXPECT_EQ(fixes.size(), 1u);
}

TEST_F(VMLocationManagerTest, OnlyTheLatestStartHearsTheResult)
{
    std::vector<Fix> first, second;
    manager.startUpdatingLocationWithSuccess(recordInto(first), nullptr);
    // The second start comes before the loop has turned, and its blocks replace the first ones.
    // The first caller hears nothing at all, not even a failure.
    manager.startUpdatingLocationWithSuccess(recordInto(second), nullptr);
    MainLoop::main().drain();
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second.size(), 1u);
}

TEST_F(VMLocationManagerTest, GeocodingFailureStillReportsThePositionWithoutAPlace)
{
    // An empty list makes the scripted geocoder answer without a place.
    provider->setPlacemarks({});
    std::vector<Fix> fixes;
    manager.startUpdatingLocationWithSuccess(recordInto(fixes), nullptr);
    MainLoop::main().drain();
    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_FALSE(fixes[0].placemark);
}

TEST_F(VMLocationManagerTest, ServicesOffShowTheAlertAndCallNoBlock)
{
    std::vector<std::string> alerts;
    VMLocationManager::setAlertPresenter([&](const std::string& title, const std::string& message,
                                             const std::string& button) {
        alerts.push_back(title + "|" + message + "|" + button);
    });
    provider->setLocationServicesEnabled(false);
    std::vector<Fix> fixes;
    manager.startUpdatingLocationWithSuccess(recordInto(fixes), nullptr);
    MainLoop::main().drain();
    ASSERT_EQ(alerts.size(), 1u);
    // The title is empty, which is why the joined text begins with the separator.
    EXPECT_EQ(alerts[0], "|请打开定位服务，才能使用定位功能|知道了");
    EXPECT_TRUE(fixes.empty());
    // The check for disabled services comes first, so the provider isn't started.
    EXPECT_EQ(provider->startCount(), 0);
}

TEST_F(VMLocationManagerTest, RefusedPermissionIsAskedAgainButNothingIsReported)
{
    // Sets what the provider answers when permission is asked for; the status itself is still
    // undetermined at the start.
    provider->setAuthorizationAnswer(AuthorizationStatus::Denied);
    std::vector<Fix> fixes;
    manager.startUpdatingLocationWithSuccess(recordInto(fixes), nullptr);
    MainLoop::main().drain();
    EXPECT_EQ(provider->authorizationStatus(), AuthorizationStatus::Denied);
    // Asked when undetermined, and once more when told of the refusal.
    EXPECT_EQ(provider->whenInUseRequests(), 2);
    EXPECT_EQ(provider->startCount(), 0);
    EXPECT_TRUE(fixes.empty());
}

TEST_F(VMLocationManagerTest, AlreadyAuthorizedStartsAtOnceAndRegionFailureReachesTheFailureBlock)
{
    provider->setAuthorizationStatus(AuthorizationStatus::AuthorizedAlways);
    // Delivers the status change before the start, so that the results below come from the start
    // alone.
    MainLoop::main().drain();
    std::vector<Fix> fixes;
    std::vector<std::string> failures;
    manager.startUpdatingLocationWithSuccess(recordInto(fixes), [&](const Region& r, const std::string& e) {
        failures.push_back(r.identifier + ":" + e);
    });
    MainLoop::main().drain();
    // With permission already given there is nothing to ask.
    EXPECT_EQ(provider->whenInUseRequests(), 0);
    EXPECT_EQ(fixes.size(), 1u);
    // The position has already been reported, yet the failure block must still be in place: a
    // region failure arrives separately and can come later.
    provider->failMonitoring({"home", 0, 0, 100}, "denied");
    MainLoop::main().drain();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "home:denied");
}

// Holds geocoding answers until the test gives them.
class HeldGeocoding : public ScriptedLocationProvider {
public:
    void reverseGeocode(const Location&, GeocodeCompletion completion) override { held.push_back(std::move(completion)); }
    std::vector<GeocodeCompletion> held;
};

TEST(VMLocationManagerLifetime, ManagerGoneBeforeTheGeocoderAnswersCallsNothing)
{
    // This test doesn't use the fixture, so it clears the loop itself.
    MainLoop::main().drain();
    auto provider = std::make_shared<HeldGeocoding>();
    provider->moveTo(at(1, 2));
    int calls = 0;
    {
        VMLocationManager shortLived(provider);
        shortLived.startUpdatingLocationWithSuccess([&](const Location&, const std::optional<Placemark>&) { ++calls; },
                                                    nullptr);
        MainLoop::main().drain();
        // Proves that the geocoder was asked and its answer is still outstanding when the manager
        // is destroyed; held[0] below depends on it.
        ASSERT_EQ(provider->held.size(), 1u);
    }
    // The provider outlives the manager, so the manager's destructor has to take itself off as
    // delegate or leave a dangling pointer.
    EXPECT_EQ(provider->delegate(), nullptr);
    // The stored completion runs after its manager is gone. It must notice that without touching
    // the manager, and must not call the success block.
    provider->held[0]({}, "late");
    EXPECT_EQ(calls, 0);
}

TEST(VMLocationManagerShared, IsOneManagerOverTheStandardProvider)
{
    EXPECT_EQ(&VMLocationManager::shareLocationManager(), &VMLocationManager::shareLocationManager());
    // Compared by address: the shared manager uses the standard provider itself, not another of
    // the same kind.
    EXPECT_EQ(&VMLocationManager::shareLocationManager().locationManager(), LocationProvider::standard().get());
    EXPECT_FALSE(VMLocationManager::shareLocationManager().isAlwaysUse());
    EXPECT_FALSE(VMLocationManager::shareLocationManager().isRealTime());
}

} // namespace
