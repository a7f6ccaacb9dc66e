// Finds where the device is, once, and the place (city) it is in, for the
// screen that asked last: the anchor's ready view shows the locality and hands
// it to the web API as the location city. It asks the user for permission when
// needed and stops the position updates after the first fix. Main thread only:
// the position service reports there too.
#pragma once

#include "platform/LocationProvider.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class VMLocationManager : private platform::LocationProviderDelegate {
public:
    // (position, its first place; none when geocoding found none or failed)
    using SuccessBlock = std::function<void(const platform::Location&, const std::optional<platform::Placemark>&)>;
    using ErrorBlock = std::function<void(const platform::Region&, const std::string& error)>;
    // Shows a message with one button; the app shell installs its alert view.
    using AlertPresenter =
        std::function<void(const std::string& title, const std::string& message, const std::string& button)>;

    static VMLocationManager& shareLocationManager();

    // A manager over the given provider (the shared one takes the standard
    // provider on first use).
    explicit VMLocationManager(std::shared_ptr<platform::LocationProvider> provider = nullptr);
    ~VMLocationManager() override;
    VMLocationManager(const VMLocationManager&) = delete;
    VMLocationManager& operator=(const VMLocationManager&) = delete;

    // Replaces the blocks of any earlier start; only the latest caller hears
    // of the result. With the position service off it shows the alert
    // "请打开定位服务，才能使用定位功能" and calls no block.
    void startUpdatingLocationWithSuccess(SuccessBlock success, ErrorBlock failure);

    platform::LocationProvider& locationManager();

    static void setAlertPresenter(AlertPresenter presenter);

    // Fixed at creation; nothing changes them.
    bool isAlwaysUse() const { return m_isAlwaysUse; }
    bool isRealTime() const { return m_isRealTime; }
    double desiredAccuracy() const { return m_desiredAccuracy; }
    double distanceFilter() const { return m_distanceFilter; }

private:
    void didChangeAuthorizationStatus(platform::LocationProvider&, platform::AuthorizationStatus status) override;
    void didUpdateLocations(platform::LocationProvider&, const std::vector<platform::Location>& locations) override;
    void monitoringDidFail(platform::LocationProvider&, const platform::Region& region,
                           const std::string& error) override;

    std::shared_ptr<platform::LocationProvider> m_locationManager;
    SuccessBlock m_successBlock;
    ErrorBlock m_errorBlock;
    bool m_isAlwaysUse = false;
    bool m_isRealTime = false;
    double m_desiredAccuracy = platform::kLocationAccuracyKilometer;
    double m_distanceFilter = 1000.0;
    std::string m_lastCity;
    // Lets late geocoding answers see whether the manager is still there.
    std::shared_ptr<VMLocationManager*> m_self;
};
