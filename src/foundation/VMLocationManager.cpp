/*
 * Carries one position request from the asking screen to its callback: a start stores the blocks
 * and makes the manager the provider's delegate, the authorization answer either asks for
 * permission or begins updates, and a fix goes to reverse geocoding, whose answer calls the
 * success block. The blocks belong to the manager, not to the request, so a new start takes over
 * an answer still on its way. The alert presenter is process-wide and kept behind its own lock.
 */
#include "foundation/VMLocationManager.h"

#include "platform/Log.h"

#include <mutex>

using platform::AuthorizationStatus;

namespace {

std::mutex g_presenterLock;
VMLocationManager::AlertPresenter g_presenter;

void presentAlert(const std::string& title, const std::string& message, const std::string& button)
{
    // Copied under the lock and called after its release, so a presenter may install another one
    // without deadlocking.
    VMLocationManager::AlertPresenter presenter;
    {
        std::lock_guard guard(g_presenterLock);
        presenter = g_presenter;
    }
    if (presenter)
        presenter(title, message, button);
}

} // namespace

VMLocationManager& VMLocationManager::shareLocationManager()
{
    static VMLocationManager manager;
    return manager;
}

VMLocationManager::VMLocationManager(std::shared_ptr<platform::LocationProvider> provider)
    : m_locationManager(std::move(provider))
    , m_self(std::make_shared<VMLocationManager*>(this))
{
}

VMLocationManager::~VMLocationManager()
{
    // Another object may have become the delegate since; only this manager's own registration is
    // withdrawn.
    if (m_locationManager && m_locationManager->delegate() == this)
        m_locationManager->setDelegate(nullptr);
}

void VMLocationManager::setAlertPresenter(AlertPresenter presenter)
{
    std::lock_guard guard(g_presenterLock);
    g_presenter = std::move(presenter);
}

platform::LocationProvider& VMLocationManager::locationManager()
{
    if (!m_locationManager)
        m_locationManager = platform::LocationProvider::standard();
    return *m_locationManager;
}

void VMLocationManager::startUpdatingLocationWithSuccess(SuccessBlock success, ErrorBlock failure)
{
    // Both blocks are replaced before the service is checked, so a start that ends in the alert
    // also drops the earlier caller's blocks.
    m_successBlock = std::move(success);
    m_errorBlock = std::move(failure);
    if (locationManager().locationServicesEnabled()) {
        // The provider answers with the authorization status, which goes on.
        locationManager().setDelegate(this);
        return;
    }
    VLOG_INFO("请打开定位服务");
    presentAlert("", "请打开定位服务，才能使用定位功能", "知道了");
}

void VMLocationManager::didChangeAuthorizationStatus(platform::LocationProvider& provider,
                                                     AuthorizationStatus status)
{
    switch (status) {
    // Refused and restricted states ask just like an undecided one. No updates begin on this path;
    // a later status report is needed for that.
    case AuthorizationStatus::NotDetermined:
    case AuthorizationStatus::Restricted:
    case AuthorizationStatus::Denied:
        if (m_isAlwaysUse) {
            provider.requestAlwaysAuthorization();
            provider.setAllowsBackgroundLocationUpdates(true);
        } else {
            provider.requestWhenInUseAuthorization();
        }
        break;
    default:
        provider.setDesiredAccuracy(m_desiredAccuracy);
        provider.setDistanceFilter(m_distanceFilter);
        provider.startUpdatingLocation();
        break;
    }
}

void VMLocationManager::didUpdateLocations(platform::LocationProvider& provider,
                                           const std::vector<platform::Location>& locations)
{
    if (locations.empty())
        return;
    platform::Location location = locations.front();
    // A weak reference is captured because the answer may come after the manager is gone; its
    // destruction drops m_self, and the late answer is ignored.
    std::weak_ptr<VMLocationManager*> self = m_self;
    provider.reverseGeocode(location, [self, location](const std::vector<platform::Placemark>& placemarks,
                                                       const std::string&) {
        auto alive = self.lock();
        if (!alive)
            return;
        // The block of the latest start, read now.
        SuccessBlock success = (*alive)->m_successBlock;
        if (!success)
            return;
        std::optional<platform::Placemark> first;
        if (!placemarks.empty())
            first = placemarks.front();
        success(location, first);
    });
    if (!m_isRealTime)
        provider.stopUpdatingLocation();
}

void VMLocationManager::monitoringDidFail(platform::LocationProvider&, const platform::Region& region,
                                          const std::string& error)
{
    if (m_errorBlock)
        m_errorBlock(region, error);
}
