// One SNMPv3 authPriv (SHA/AES) GET round trip on loopback against snmpd started by
// the program: through the library's SNMPv3 request, and beside it net-snmp's own
// synchronous request doing the same in-process (a fresh session per request, so
// both derive the keys and discover the engine each time). Aim: no slower.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include "printmgmt/net/network_address.h"
#include "printmgmt/snmp/snmp_agent_process.h"
#include "printmgmt/snmp/snmp_pdu.h"
#include "printmgmt/snmp/snmp_target.h"
#include "printmgmt/snmp/snmp_value.h"
#include "printmgmt/snmpv3/snmp_v3_adapter.h"

using namespace kelv::pm;
namespace fs = std::filesystem;

namespace {

// Held as arrays, not pointers, so that sizeof less one gives the length without the terminator: 7
// here. The same user and phrases go into snmpd.conf, into the library's target and into the
// net-snmp session; a change to one text reaches all three.
const char kUser[] = "kelvsha";
const char kAuthPhrase[] = "sha-auth-phrase";
const char kPrivPhrase[] = "aes-priv-phrase";
const char kSysDescr[] = ".1.3.6.1.2.1.1.1.0";

// A free loopback UDP port, found by binding port 0 once.
uint16_t FreePort() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    // The order matters: getsockname overwrites address with the port that the kernel chose, which
    // exists only once bind has succeeded. If any call fails, port stays 0, and Ready() takes 0 to
    // mean that there is no agent.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    // Closed before returning, since snmpd has to bind this port itself.
    if (fd >= 0) close(fd);
    return port;
}

// snmpd on a free loopback port with one SHA/AES user, for the program's life.
class Agent {
  public:
    // Each early return leaves port_ at 0, so a machine without snmpd gets skipped benchmarks
    // rather than a crash.
    Agent() {
        if (access("/usr/sbin/snmpd", X_OK) != 0) return;
        char pattern[] = "/tmp/kelv-snmp-v3-bench-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir_ = pattern;
        // mkdtemp creates the directory with mode 0700; this lets processes of other users enter
        // and read it too.
        chmod(dir_.c_str(), 0755);
        port_ = FreePort();
        // The stream is a temporary: it is destroyed at the end of this statement, which flushes
        // and closes the file before snmpd is started to read it.
        std::ofstream(dir_ / "snmpd.conf")
            << "agentaddress udp:127.0.0.1:" << port_ << "\n"
            << "view all included .1\n"
            << "createUser " << kUser << " SHA \"" << kAuthPhrase << "\" AES \"" << kPrivPhrase << "\"\n"
            << "rouser " << kUser << " priv -V all\n"
            << "sysDescr bench agent\n";
        // With -C and -c snmpd reads this configuration only, not the system's. -f keeps it in the
        // foreground, so the process that was started is the daemon itself and stop() reaches it.
        // The persistent directory lies in dir_ as well, and so goes away with it.
        process_.start({"/usr/sbin/snmpd", "-f", "-Lo", "-C", "-c", (dir_ / "snmpd.conf").string(), "-p",
                        (dir_ / "snmpd.pid").string(), "-M", "/nonexistent", "-m", ""},
                       {"SNMP_PERSISTENT_DIR=" + (dir_ / "persist").string(), "MIBS="});
    }
    // snmpd is stopped first, because it may still write below dir_. The error_code form of
    // remove_all keeps a failed removal from throwing out of the destructor.
    ~Agent() {
        process_.stop();
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    uint16_t port() const { return port_; }

  private:
    fs::path dir_;
    uint16_t port_ = 0;
    snmptest::AgentProcess process_;
};

// The agent starts at the first call and is destroyed at program exit, so both benchmarks talk to
// the same snmpd.
Agent& TheAgent() {
    static Agent agent;
    return agent;
}

// Builds the library's side of what snmpd.conf grants to kUser. The caller owns the result and
// ends it with destroy().
IPmsUsmTarget* MakeTarget() {
    IPmsUsmTarget* target = CreateUsmTarget(nullptr);
    (void)target->set_version(kSnmpV3);
    (void)target->set_user(kUser);
    (void)target->set_security_level(2);
    (void)target->set_auth_protocol(2);
    (void)target->set_priv_protocol(2);
    (void)target->set_auth_passphrase(kAuthPhrase);
    (void)target->set_priv_passphrase(kPrivPhrase);
    (void)target->set_timeout(1000);
    (void)target->set_retries(1);
    IPmcNetworkAddress* address = CreateNetworkAddress(nullptr);
    (void)address->set("127.0.0.1", IPmcNetworkAddress::kUdpIPv4, TheAgent().port());
    (void)target->set_address(address);
    address->release();
    return target;
}

// Our GET (the SNMPv3 session's request); false when it failed.
bool OwnGet(IPmsUsmTarget* target) {
    // A new PDU is made for each request and destroyed whatever the outcome; the target is the
    // caller's and is reused. Success is judged by the return code alone, not by the value that
    // came back.
    IPmsPdu* pdu = CreatePdu(nullptr);
    pdu->set_type(kPduGet);
    (void)pdu->add_binding(CreateOidFromText(kSysDescr, nullptr), nullptr);
    bool ok = V3Request(pdu, target) == 0;
    pdu->destroy();
    return ok;
}

// Waits until the agent answers (it takes a moment to start); this also brings the
// security library up once for both benchmarks.
bool Ready() {
    // The lambda runs once and its result is kept, so a failed start is not waited for a second
    // time. It makes up to 100 tries with 100 ms of sleep after each failure: at most 10 s of
    // sleeping, plus the time the requests take.
    static bool ready = [] {
        if (!TheAgent().port()) return false;
        IPmsUsmTarget* target = MakeTarget();
        bool ok = false;
        for (int i = 0; i < 100 && !ok; ++i) {
            ok = OwnGet(target);
            if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        target->destroy();
        return ok;
    }();
    return ready;
}

void BM_OwnSessionAuthPrivGet(benchmark::State& state) {
    if (!Ready()) return state.SkipWithError("snmpd is not available");
    // Made outside the loop, so that setting up the target is not timed; the request in OwnGet is.
    IPmsUsmTarget* target = MakeTarget();
    for (auto _ : state)
        if (!OwnGet(target)) state.SkipWithError("request failed");
    target->destroy();
}
BENCHMARK(BM_OwnSessionAuthPrivGet)->Unit(benchmark::kMillisecond);

void BM_NetSnmpSynchAuthPrivGet(benchmark::State& state) {
    if (!Ready()) return state.SkipWithError("snmpd is not available");
    std::string peer = "udp:127.0.0.1:" + std::to_string(TheAgent().port());
    for (auto _ : state) {
        netsnmp_session s;
        // Fills the session with defaults, so it has to come before the fields are set.
        snmp_sess_init(&s);
        s.version = SNMP_VERSION_3;
        s.peername = const_cast<char*>(peer.c_str());
        s.securityName = const_cast<char*>(kUser);
        s.securityNameLen = sizeof kUser - 1;
        s.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
        s.securityAuthProto = const_cast<oid*>(usmHMACSHA1AuthProtocol);
        s.securityAuthProtoLen = USM_AUTH_PROTO_SHA_LEN;
        // A capacity at this point: generate_Ku reads it as the room in securityAuthKey and
        // overwrites it with the length of the key it made. It must therefore be set again for
        // every session, as must securityPrivKeyLen.
        s.securityAuthKeyLen = USM_AUTH_KU_LEN;
        s.securityPrivProto = const_cast<oid*>(usmAESPrivProtocol);
        s.securityPrivProtoLen = USM_PRIV_PROTO_AES_LEN;
        s.securityPrivKeyLen = USM_PRIV_KU_LEN;
        // net-snmp counts in microseconds, so this is one second; the single retry matches
        // MakeTarget().
        s.timeout = 1000000;
        s.retries = 1;
        // Both keys are derived with the authentication protocol's hash, the privacy key too: USM
        // has no separate hash for privacy.
        if (generate_Ku(s.securityAuthProto, static_cast<u_int>(s.securityAuthProtoLen),
                        reinterpret_cast<const u_char*>(kAuthPhrase), sizeof kAuthPhrase - 1,
                        s.securityAuthKey, &s.securityAuthKeyLen) != SNMPERR_SUCCESS ||
            generate_Ku(s.securityAuthProto, static_cast<u_int>(s.securityAuthProtoLen),
                        reinterpret_cast<const u_char*>(kPrivPhrase), sizeof kPrivPhrase - 1,
                        s.securityPrivKey, &s.securityPrivKeyLen) != SNMPERR_SUCCESS)
            return state.SkipWithError("generate_Ku failed");
        // snmp_open works on a copy of s and returns it; requests and snmp_close must use the
        // returned pointer, not &s.
        netsnmp_session* open = snmp_open(&s);
        if (!open) return state.SkipWithError("snmp_open failed");
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
        oid name[MAX_OID_LEN];
        // Room in name on entry to read_objid, number of sub-identifiers on return.
        size_t length = MAX_OID_LEN;
        read_objid(kSysDescr, name, &length);
        snmp_add_null_var(pdu, name, length);
        netsnmp_pdu* response = nullptr;
        // The library takes over pdu with this call, so only the response is freed here. On a
        // time-out response stays null.
        int status = snmp_synch_response(open, pdu, &response);
        if (response) snmp_free_pdu(response);
        snmp_close(open);
        // Tested after the response is freed and the session closed, so that leaving early holds
        // on to neither.
        if (status != STAT_SUCCESS) return state.SkipWithError("request failed");
    }
}
BENCHMARK(BM_NetSnmpSynchAuthPrivGet)->Unit(benchmark::kMillisecond);

}  // namespace
