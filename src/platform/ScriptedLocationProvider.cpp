/*
 * Applies scripted changes to plain members at once and posts the resulting delegate events to the
 * main loop, so a getter can be ahead of what the delegate has heard. The posted closures look up
 * m_delegate when they run, so an event goes to whichever delegate is set by then. Starts and
 * moves both go through reportLocation, which decides whether a position is due.
 */
#include "platform/ScriptedLocationProvider.h"

#include "platform/MainLoop.h"

#include <algorithm>
#include <cmath>

namespace platform {

double ScriptedLocationProvider::distance(const Location& a, const Location& b)
{
    constexpr double kEarthRadius = 6371000.0;
    constexpr double kRadians = M_PI / 180.0;
    double dLat = (b.latitude - a.latitude) * kRadians;
    double dLon = (b.longitude - a.longitude) * kRadians;
    double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
               std::cos(a.latitude * kRadians) * std::cos(b.latitude * kRadians) * std::sin(dLon / 2) *
                   std::sin(dLon / 2);
    // The haversine formula; the min stops rounding from pushing the argument of asin past 1,
    // which would give NaN. One degree of latitude comes to about 111195 m.
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

void ScriptedLocationProvider::setAuthorizationStatus(AuthorizationStatus status)
{
    m_status = status;
    reportStatus();
}

void ScriptedLocationProvider::setDelegate(LocationProviderDelegate* delegate)
{
    m_delegate = delegate;
    if (delegate)
        reportStatus();
}

void ScriptedLocationProvider::reportStatus()
{
    // m_status is read on delivery: two changes made before the loop runs report the later status
    // twice.
    MainLoop::main().post(m_scope.bind([this] {
        if (m_delegate)
            m_delegate->didChangeAuthorizationStatus(*this, m_status);
    }));
}

void ScriptedLocationProvider::answerRequest()
{
    // Once refused, a request shows the user nothing and changes nothing.
    if (m_status != AuthorizationStatus::NotDetermined || !m_answer)
        return;
    m_status = *m_answer;
    reportStatus();
}

void ScriptedLocationProvider::requestWhenInUseAuthorization()
{
    ++m_whenInUseRequests;
    answerRequest();
}

void ScriptedLocationProvider::requestAlwaysAuthorization()
{
    ++m_alwaysRequests;
    answerRequest();
}

void ScriptedLocationProvider::startUpdatingLocation()
{
    ++m_starts;
    if (m_updating)
        return;
    m_updating = true;
    // Forgetting the last report lets a restart announce the current position however little the
    // device has moved.
    m_lastReported.reset();
    if (m_current)
        reportLocation(*m_current);
}

void ScriptedLocationProvider::stopUpdatingLocation()
{
    ++m_stops;
    m_updating = false;
}

void ScriptedLocationProvider::moveTo(const Location& location)
{
    m_current = location;
    reportLocation(location);
}

void ScriptedLocationProvider::reportLocation(const Location& location)
{
    bool allowed = m_status == AuthorizationStatus::AuthorizedAlways ||
                   m_status == AuthorizationStatus::AuthorizedWhenInUse;
    if (!m_updating || !m_servicesEnabled || !allowed)
        return;
    // Measured from the last reported position, so short steps add up: with a filter of 10, steps
    // of 6 m in a straight line report at 12 m.
    if (m_lastReported && distance(*m_lastReported, location) < m_distanceFilter)
        return;
    m_lastReported = location;
    MainLoop::main().post(m_scope.bind([this, location] {
        // Stopping drops the positions not yet delivered.
        if (m_updating && m_delegate)
            m_delegate->didUpdateLocations(*this, {location});
    }));
}

void ScriptedLocationProvider::reverseGeocode(const Location&, GeocodeCompletion completion)
{
    ++m_geocodes;
    // The places are copied at the request, so a later setPlacemarks does not alter this answer.
    MainLoop::main().post(m_scope.bind([placemarks = m_placemarks, completion = std::move(completion)] {
        if (!completion)
            return;
        if (placemarks.empty())
            completion({}, "no place found");
        else
            completion(placemarks, {});
    }));
}

void ScriptedLocationProvider::failMonitoring(const Region& region, const std::string& error)
{
    MainLoop::main().post(m_scope.bind([this, region, error] {
        if (m_delegate)
            m_delegate->monitoringDidFail(*this, region, error);
    }));
}

} // namespace platform
