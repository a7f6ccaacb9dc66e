// Network reachability as the shell reads it (0 none, 1 cellular, 2 Wi-Fi).
// Linux has no reachability monitor here: this stand-in starts at Wi-Fi and
// changes only when told, posting "kReachabilityChangedNotification" on the
// main loop as the monitor would. Main thread only.
#pragma once

class AppReachability {
public:
    static AppReachability& shared();
    int currentStatus() const { return m_status; }
    void setStatus(int status);

private:
    int m_status = 2;
};
