// Where the device is: the position service the app asks for permission,
// positions and places. This machine has none, so the standard provider is the
// scriptable stand-in (ScriptedLocationProvider) unless the host installs
// another. Called on the main thread; delegate events and geocoding answers
// arrive there too, always later than the call that caused them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct Location {
    double latitude = 0;
    double longitude = 0;
    double horizontalAccuracy = 0;  // metres
    std::chrono::system_clock::time_point timestamp{};
};

// A place found for a position; unknown parts are empty.
struct Placemark {
    std::string name;
    std::string country;
    std::string administrativeArea;  // province or state
    std::string locality;            // city
    std::string subLocality;         // district
    std::string thoroughfare;        // street
};

struct Region {
    std::string identifier;
    double latitude = 0;
    double longitude = 0;
    double radius = 0;
};

enum class AuthorizationStatus {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    AuthorizedAlways = 3,
    AuthorizedWhenInUse = 4,
};

// The accuracy a caller asks for when a city is enough.
inline constexpr double kLocationAccuracyKilometer = 1000.0;

class LocationProvider;

// Events of a provider; the holder sets and clears it.
class LocationProviderDelegate {
public:
    virtual ~LocationProviderDelegate() = default;
    virtual void didChangeAuthorizationStatus(LocationProvider&, AuthorizationStatus) {}
    // Newest position last.
    virtual void didUpdateLocations(LocationProvider&, const std::vector<Location>&) {}
    virtual void monitoringDidFail(LocationProvider&, const Region&, const std::string& error) {}
};

class LocationProvider {
public:
    using GeocodeCompletion = std::function<void(const std::vector<Placemark>& placemarks, const std::string& error)>;

    virtual ~LocationProvider() = default;

    // The installed provider; the stand-in until install() is called.
    static std::shared_ptr<LocationProvider> standard();
    static void install(std::shared_ptr<LocationProvider> provider);

    virtual bool locationServicesEnabled() const = 0;
    virtual AuthorizationStatus authorizationStatus() const = 0;

    // Not owned. Setting a delegate makes the provider report the current
    // authorization status to it.
    virtual void setDelegate(LocationProviderDelegate* delegate) = 0;
    virtual LocationProviderDelegate* delegate() const = 0;

    virtual void requestWhenInUseAuthorization() = 0;
    virtual void requestAlwaysAuthorization() = 0;
    virtual void setAllowsBackgroundLocationUpdates(bool allow) = 0;

    virtual void setDesiredAccuracy(double metres) = 0;
    // Minimum movement in metres between two reported positions.
    virtual void setDistanceFilter(double metres) = 0;
    virtual void startUpdatingLocation() = 0;
    virtual void stopUpdatingLocation() = 0;

    // The places at a position; the completion always runs once, with an error
    // text and no places when none could be found.
    virtual void reverseGeocode(const Location& location, GeocodeCompletion completion) = 0;
};

} // namespace platform
