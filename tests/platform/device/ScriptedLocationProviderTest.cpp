#include "platform/MainLoop.h"
#include "platform/ScriptedLocationProvider.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

struct Recorder : LocationProviderDelegate {
    std::vector<AuthorizationStatus> statuses;
    std::vector<Location> locations;
    std::vector<std::string> failures;
    void didChangeAuthorizationStatus(LocationProvider&, AuthorizationStatus s) override { statuses.push_back(s); }
    void didUpdateLocations(LocationProvider&, const std::vector<Location>& l) override
    {
        locations.insert(locations.end(), l.begin(), l.end());
    }
    void monitoringDidFail(LocationProvider&, const Region& r, const std::string& e) override
    {
        failures.push_back(r.identifier + ":" + e);
    }
};

Location at(double lat, double lon)
{
    Location l;
    l.latitude = lat;
    l.longitude = lon;
    return l;
}

class ScriptedLocationProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::main().drain();
        provider->setDelegate(&recorder);
    }
    void TearDown() override
    {
        if (provider)
            provider->setDelegate(nullptr);
        MainLoop::main().drain();
    }

    std::shared_ptr<ScriptedLocationProvider> provider = std::make_shared<ScriptedLocationProvider>();
    Recorder recorder;
};

TEST_F(ScriptedLocationProviderTest, DistanceMatchesAKnownGreatCircle)
{
    // One degree of latitude is about 111.2 km on the mean sphere.
    EXPECT_NEAR(ScriptedLocationProvider::distance(at(0, 0), at(1, 0)), 111195, 5);
    // Beijing to Shanghai, about 1068 km.
    EXPECT_NEAR(ScriptedLocationProvider::distance(at(39.9042, 116.4074), at(31.2304, 121.4737)), 1068000, 5000);
}

TEST_F(ScriptedLocationProviderTest, SettingTheDelegateReportsTheStatusLater)
{
    EXPECT_TRUE(recorder.statuses.empty());
    MainLoop::main().drain();
    ASSERT_EQ(recorder.statuses.size(), 1u);
    EXPECT_EQ(recorder.statuses[0], AuthorizationStatus::NotDetermined);
}

TEST_F(ScriptedLocationProviderTest, RequestIsAnsweredOnceAndARefusalSticks)
{
    provider->setAuthorizationAnswer(AuthorizationStatus::Denied);
    provider->requestWhenInUseAuthorization();
    provider->requestWhenInUseAuthorization();
    MainLoop::main().drain();
    EXPECT_EQ(provider->whenInUseRequests(), 2);
    EXPECT_EQ(provider->authorizationStatus(), AuthorizationStatus::Denied);
    ASSERT_EQ(recorder.statuses.size(), 2u);  // the initial report and the answer
    EXPECT_EQ(recorder.statuses[1], AuthorizationStatus::Denied);
}

TEST_F(ScriptedLocationProviderTest, PositionsFollowTheDistanceFilterAndStopDropsPendingOnes)
{
    provider->setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
    provider->setDistanceFilter(1000);
    provider->moveTo(at(30, 120));
    provider->startUpdatingLocation();
    MainLoop::main().drain();
    ASSERT_EQ(recorder.locations.size(), 1u);
    provider->moveTo(at(30.005, 120));  // about 556 m: filtered
    MainLoop::main().drain();
    EXPECT_EQ(recorder.locations.size(), 1u);
    provider->moveTo(at(30.02, 120));  // about 2.2 km from the last report
    MainLoop::main().drain();
    ASSERT_EQ(recorder.locations.size(), 2u);
    EXPECT_DOUBLE_EQ(recorder.locations[1].latitude, 30.02);

    provider->moveTo(at(31, 120));
    provider->stopUpdatingLocation();
    MainLoop::main().drain();
    EXPECT_EQ(recorder.locations.size(), 2u);
    EXPECT_FALSE(provider->isUpdating());
}

TEST_F(ScriptedLocationProviderTest, NothingIsReportedWithoutPermissionOrService)
{
    provider->moveTo(at(30, 120));
    provider->startUpdatingLocation();
    MainLoop::main().drain();
    EXPECT_TRUE(recorder.locations.empty());

    provider->setAuthorizationStatus(AuthorizationStatus::AuthorizedAlways);
    provider->setLocationServicesEnabled(false);
    provider->moveTo(at(30, 121));
    MainLoop::main().drain();
    EXPECT_TRUE(recorder.locations.empty());
}

TEST_F(ScriptedLocationProviderTest, GeocodingAnswersWithThePlacesOrAnError)
{
    std::vector<Placemark> seen;
    std::string error;
    int answers = 0;
    auto completion = [&](const std::vector<Placemark>& p, const std::string& e) {
        seen = p;
        error = e;
        ++answers;
    };
    provider->reverseGeocode(at(30, 120), completion);
    EXPECT_EQ(answers, 0);
    MainLoop::main().drain();
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(error.empty());

    Placemark hangzhou;
    hangzhou.locality = "杭州市";
    provider->setPlacemarks({hangzhou});
    provider->reverseGeocode(at(30, 120), completion);
    MainLoop::main().drain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].locality, "杭州市");
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(provider->geocodeRequests(), 2);
}

TEST_F(ScriptedLocationProviderTest, ProviderGoneBeforeDeliveryReportsNothing)
{
    provider->moveTo(at(1, 1));
    provider->setAuthorizationStatus(AuthorizationStatus::AuthorizedAlways);
    provider->startUpdatingLocation();
    provider->failMonitoring({"r", 0, 0, 0}, "boom");
    provider.reset();
    MainLoop::main().drain();
    EXPECT_TRUE(recorder.locations.empty());
    EXPECT_TRUE(recorder.failures.empty());
}

TEST(LocationProviderStandard, IsTheStandInUntilAnotherIsInstalled)
{
    auto standard = LocationProvider::standard();
    EXPECT_TRUE(std::dynamic_pointer_cast<ScriptedLocationProvider>(standard));
    EXPECT_EQ(LocationProvider::standard(), standard);
    auto other = std::make_shared<ScriptedLocationProvider>();
    LocationProvider::install(other);
    EXPECT_EQ(LocationProvider::standard(), other);
    LocationProvider::install(nullptr);
}

} // namespace
