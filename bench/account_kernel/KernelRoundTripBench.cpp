// Query round trips per second through the account kernel and the loopback
// account server (a user-information query out, its answer at the sink),
// beside a bare loopback UDP echo of the same size measured in the same run:
//   build/bench/account_kernel/bench_account_kernel --benchmark_filter=RoundTrip
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "account_kernel/interface/IOBaseKernel.h"
#include "account_kernel/interface/IOBaseProcess.h"
#include "account_kernel/interface/IZORPProcess.h"
#include "account_kernel/kernel/CZORPKernel.h"
#include "peers/AccountServerPeer.h"
#include "peers/DatagramPeer.h"

namespace {

// Runs the kernel's tasks on its network thread and counts the answers.
class CountingHost : public IZORPProcess, public IOBaseProcess {
public:
    explicit CountingHost(CZORPKernel*& arKernel) : m_rKernel(arKernel) {}
    bool GetInterface(int32_t, void** appInterface) override
    {
        *appInterface = static_cast<IOBaseProcess*>(this);
        return true;
    }
    void SwitchThread() override { m_rKernel->RunTasks(); }
    void OnLoginRet(uint8_t, int64_t, const char*, uint8_t, const char*) override { Count(); }
    void OnUserInfo(int64_t, const char*, int32_t, bool, int32_t, int32_t, int32_t, uint8_t, uint8_t, const char*,
                    const char*, const char*, const char*, const char*) override
    {
        Count();
    }
    void WaitFor(int aiCount)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [&] { return m_count >= aiCount; });
    }

private:
    void Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_cond.notify_all();
    }
    CZORPKernel*& m_rKernel;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_count = 0;
};

void BM_KernelQueryRoundTrip(benchmark::State& state)
{
    peers::AccountServerPeer peer;
    peer.addAccount(10086, "secret");
    STRU_OKERNEL_CONFIG config;
    for (int i = 0; i < 3; ++i) config.astrHosts[i] = peers::AccountServerPeer::hostAddress(i);
    config.wPort = peer.port();
    CZORPKernel* pKernel = nullptr;
    CountingHost host(pKernel);
    CZORPKernel kernel(config);
    pKernel = &kernel;
    kernel.SetProcess(&host);
    void* pInterface = nullptr;
    kernel.GetInterface(IOBaseKernel::INTERFACE_ID, &pInterface);
    auto* requests = static_cast<IOBaseKernel*>(pInterface);
    requests->Login("10086", "secret", "3.4.0", "bench", "web", 160);
    host.WaitFor(1);
    int answers = 1;
    for (auto _ : state) {
        requests->GetUserInfo(10086);
        host.WaitFor(++answers);
    }
    state.SetItemsProcessed(state.iterations());
    requests->Logout();
}
BENCHMARK(BM_KernelQueryRoundTrip)->UseRealTime();

// The same number of round trips as bare datagrams of a query's payload size.
void BM_BareUdpEchoRoundTrip(benchmark::State& state)
{
    peers::DatagramPeer echo(true);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(echo.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint8_t out[72] = {};
    uint8_t in[2048];
    for (auto _ : state) {
        sendto(fd, out, sizeof(out), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        recv(fd, in, sizeof(in), 0);
    }
    state.SetItemsProcessed(state.iterations());
    close(fd);
}
BENCHMARK(BM_BareUdpEchoRoundTrip)->UseRealTime();

} // namespace
