// The stand-in position service: tests (and the desktop build, which has no
// position hardware) script whether the service is on, what the user answers
// to a permission request, where the device is and what place a position is
// in. It records what its caller asked of it. Main thread only; every event it
// reports is posted to MainLoop::main() and dropped once the provider has
// gone; the provider serves whoever is logged in, so a log-out drops none.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/LocationProvider.h"

#include <memory>
#include <optional>

namespace platform {

class ScriptedLocationProvider : public LocationProvider {
public:
    // --- Script -------------------------------------------------------------
    void setLocationServicesEnabled(bool on) { m_servicesEnabled = on; }
    // Changes the status and reports it, as when the user edits the settings.
    void setAuthorizationStatus(AuthorizationStatus status);
    // What the user answers to a request made while the status is not
    // determined (no answer: the status stays and nothing is reported).
    void setAuthorizationAnswer(std::optional<AuthorizationStatus> answer) { m_answer = answer; }
    // The device is now here: reported while updating, unless it moved less
    // than the distance filter from the last reported position.
    void moveTo(const Location& location);
    // Places answered for any position; an empty list answers with an error.
    void setPlacemarks(std::vector<Placemark> placemarks) { m_placemarks = std::move(placemarks); }
    void failMonitoring(const Region& region, const std::string& error);

    // --- What the caller did ------------------------------------------------
    bool isUpdating() const { return m_updating; }
    int startCount() const { return m_starts; }
    int stopCount() const { return m_stops; }
    int whenInUseRequests() const { return m_whenInUseRequests; }
    int alwaysRequests() const { return m_alwaysRequests; }
    int geocodeRequests() const { return m_geocodes; }
    bool allowsBackgroundLocationUpdates() const { return m_background; }
    double desiredAccuracy() const { return m_accuracy; }
    double distanceFilter() const { return m_distanceFilter; }

    // Great-circle distance in metres.
    static double distance(const Location& a, const Location& b);

    // --- LocationProvider ---------------------------------------------------
    bool locationServicesEnabled() const override { return m_servicesEnabled; }
    AuthorizationStatus authorizationStatus() const override { return m_status; }
    void setDelegate(LocationProviderDelegate* delegate) override;
    LocationProviderDelegate* delegate() const override { return m_delegate; }
    void requestWhenInUseAuthorization() override;
    void requestAlwaysAuthorization() override;
    void setAllowsBackgroundLocationUpdates(bool allow) override { m_background = allow; }
    void setDesiredAccuracy(double metres) override { m_accuracy = metres; }
    void setDistanceFilter(double metres) override { m_distanceFilter = metres; }
    void startUpdatingLocation() override;
    void stopUpdatingLocation() override;
    void reverseGeocode(const Location& location, GeocodeCompletion completion) override;

private:
    void reportStatus();
    void answerRequest();
    void reportLocation(const Location& location);

    bool m_servicesEnabled = true;
    AuthorizationStatus m_status = AuthorizationStatus::NotDetermined;
    std::optional<AuthorizationStatus> m_answer = AuthorizationStatus::AuthorizedWhenInUse;
    LocationProviderDelegate* m_delegate = nullptr;
    std::optional<Location> m_current;
    std::optional<Location> m_lastReported;
    std::vector<Placemark> m_placemarks;
    bool m_updating = false;
    bool m_background = false;
    double m_accuracy = 0;
    double m_distanceFilter = 0;  // 0: every move is reported
    int m_starts = 0;
    int m_stops = 0;
    int m_whenInUseRequests = 0;
    int m_alwaysRequests = 0;
    int m_geocodes = 0;
    CallbackScope m_scope{CallbackScope::outlivesSessions};
};

} // namespace platform
