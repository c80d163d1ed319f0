// The SNMPv3 road over the security library's public calls. Hard parts: its
// transport is ours (a transport record whose send and receive go through the
// DataGramSocket and whose received datagrams carry the sender's text); the
// synchronous request is our own loop over the asynchronous send, the socket's
// timed receive, the library's read and its time-out processing; keys are made and
// localised by our USM backend and handed over ready, and the user entry the library
// keeps is removed after every request (engine ID, time and keys of an agent that
// answered are remembered, see EngineEntry).
#include "printmgmt/snmpv3/snmp_v3_adapter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/base/pm_result.h"
#include "printmgmt/log/log.h"
#include "printmgmt/net/network_address.h"
#include "printmgmt/snmp/snmp_packet_buffer.h"
#include "printmgmt/snmp/snmp_pdu.h"
#include "printmgmt/snmp/snmp_target.h"
#include "printmgmt/snmp/snmp_value.h"
#include "printmgmt/snmp/snmp_varbind.h"
#include "printmgmt/snmpv3/snmp_usm_crypto.h"
#include "printmgmt/snmpv3/snmp_v3_transport.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/lcd_time.h>
#include <net-snmp/library/snmpusm.h>
#include <net-snmp/library/transform_oids.h>
// clang-format on

namespace kelv::pm {
namespace {

static_assert(sizeof(oid) == sizeof(usm::UsmOid), "protocol identifiers are shared with the backend");

constexpr int kResultTimeout = kPmTimeout;
constexpr int kResultNoAnswer = kPmReceiveFailed;
constexpr int kResultUndecodable = kPmUndecodable;
constexpr int kReceiveBlock = 65535;
constexpr uint64_t kNameRoom = 128;     // sub-identifiers of one binding's name
constexpr uint64_t kMaxUserChars = 32;  // room of the security-name copy
constexpr uint32_t kKeyRoom = 32;
constexpr int kStatusSuccess = 0;
constexpr int kStatusError = 1;
constexpr int kStatusTimeout = 2;
constexpr size_t kMsgMaxIpv4 = 65507;
constexpr size_t kMsgMaxIpv6 = 65487;
constexpr size_t kMsgMaxIpx = 546;

ILogger* Log() {
    return SnmpLog();
}

// Every request runs whole under this lock: the security library keeps one user
// list, one engine-time list and one session list for the process.
std::mutex& RequestLock() {
    static std::mutex lock;
    return lock;
}

// The security library's log lines ("Authentication failed for USER", parse errors
// of damaged messages) go to the "snmp" logger, never to the host's standard error.
int LibraryLogLine(int, int, void* server_argument, void*) {
    auto* message = static_cast<const snmp_log_message*>(server_argument);
    if (!message || !message->msg) return 0;
    std::string line(message->msg);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty())
        Log()->log(message->priority <= LOG_WARNING ? kLogError : kLogDebug, "net-snmp: %s", line.c_str());
    return 0;
}

// Replaces the library's own log handlers (without any it writes to standard error)
// by one that hands every line to LibraryLogLine.
void RouteLibraryLog() {
    snmp_disable_log();
    netsnmp_log_handler* handler = netsnmp_register_loghandler(NETSNMP_LOGHANDLER_CALLBACK, LOG_DEBUG);
    if (handler) handler->pri_max = LOG_EMERG;
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, LibraryLogLine, nullptr);
    snmp_enable_calllog();
}

void InitialiseOnce() {
    static bool done = false;
    if (done) return;
    // No configuration, persistence or MIB files: the library works from what each
    // request hands it.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
    // A folder that cannot exist, so the library creates nothing on the host.
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, "/dev/null/kelvpm");
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_ERRORS, 0);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
    netsnmp_set_mib_directory("");
    static char no_mibs[] = "mibs :";
    netsnmp_config_remember(no_mibs);
    RouteLibraryLog();
    init_snmp("kelvpm");
    done = true;
}

// The failure log of one library operation.
void FailureLog(const char* name, int system_error, int snmp_error, char* text) {
    if (!name) name = "";
    if (system_error != 0 && snmp_error != 0 && text && *text)
        Log()->log(kLogError, "%s(): ErrNo = %d, SnmpErrNo = %d, %s", name, system_error, snmp_error, text);
    else
        Log()->log(kLogError, "%s(): unknown", name);
    std::free(text);
}

void SessionFailureLog(netsnmp_session* session, const char* name) {
    int system_error = 0, library_error = 0;
    char* text = nullptr;
    snmp_error(session, &system_error, &library_error, &text);
    FailureLog(name, system_error, library_error, text);
}

void OpenSessionFailureLog(void* session, const char* name) {
    int system_error = 0, library_error = 0;
    char* text = nullptr;
    snmp_sess_error(session, &system_error, &library_error, &text);
    FailureLog(name, system_error, library_error, text);
}

// Transport: our socket, the peer, and the datagram the request loop has taken
// from the socket for the library's read.
struct TransportState {
    DataGramSocket* socket = nullptr;
    IPmcNetworkAddress* peer = nullptr;
    std::vector<uint8_t> pending;
    std::string pending_sender;
    bool has_pending = false;
};

int TransportReceive(netsnmp_transport* transport, void* buffer, int size, void** opaque,
                     int* opaque_length) {
    auto* state = static_cast<TransportState*>(transport->data);
    if (!state) {
        errno = EBADF;
        return -1;
    }
    if (!state->has_pending) {
        // Read without our request loop: take what the socket holds now.
        int received = 0;
        IPmcNetworkAddress* sender = nullptr;
        state->pending.resize(kReceiveBlock);
        if (V3Receive(state->socket, state->pending.data(), kReceiveBlock, 0, &received, &sender) != 0) {
            if (sender) sender->release();
            errno = EAGAIN;
            return -1;
        }
        state->pending.resize(static_cast<size_t>(received));
        const char* text = sender ? sender->get_text() : nullptr;
        state->pending_sender = text ? text : "";
        if (sender) sender->release();
    }
    state->has_pending = false;
    int length =
        static_cast<int>(state->pending.size()) < size ? static_cast<int>(state->pending.size()) : size;
    std::memcpy(buffer, state->pending.data(), static_cast<size_t>(length));
    // The sender's text travels with the PDU as its transport data.
    if (opaque && opaque_length) {
        *opaque = strdup(state->pending_sender.c_str());
        *opaque_length = *opaque ? static_cast<int>(state->pending_sender.size() + 1) : 0;
    }
    return length;
}

int TransportSend(netsnmp_transport* transport, const void* buffer, int size, void**, int*) {
    auto* state = static_cast<TransportState*>(transport->data);
    if (!state || V3Send(state->socket, buffer, size, state->peer) != 0) {
        errno = EIO;
        return -1;
    }
    return size;
}

int TransportClose(netsnmp_transport* transport) {
    auto* state = static_cast<TransportState*>(transport->data);
    if (state) {
        V3ReleaseSocket(state->socket);
        if (state->peer) state->peer->release();
        delete state;
    }
    transport->data = nullptr;
    transport->sock = -1;
    return 0;
}

char* TransportFormat(netsnmp_transport*, const void* data, int length) {
    if (!data || length <= 0) return strdup("");
    return strndup(static_cast<const char*>(data), static_cast<size_t>(length));
}

// A transport on a fresh socket of the peer's family; null with the code on failure.
netsnmp_transport* MakeTransport(IPmcNetworkAddress* peer, int* result) {
    auto* state = new TransportState;
    int family = peer->get_family();
    *result = V3OpenSocket(family, &state->socket);
    if (*result == 0) *result = peer->clone(&state->peer);
    if (*result != 0) {
        V3ReleaseSocket(state->socket);
        delete state;
        return nullptr;
    }
    auto* transport = static_cast<netsnmp_transport*>(std::calloc(1, sizeof(netsnmp_transport)));
    if (!transport) {
        V3ReleaseSocket(state->socket);
        state->peer->release();
        delete state;
        *result = kPmsNoMemory;
        return nullptr;
    }
    transport->domain = netsnmpUDPDomain;
    transport->domain_length = static_cast<int>(netsnmpUDPDomain_len);
    transport->sock = V3SocketDescriptor(state->socket);
    transport->msgMaxSize = family == IPmcNetworkAddress::kUdpIPv6 ? kMsgMaxIpv6
                            : family == IPmcNetworkAddress::kIpx   ? kMsgMaxIpx
                                                                   : kMsgMaxIpv4;
    transport->data = state;
    transport->f_recv = TransportReceive;
    transport->f_send = TransportSend;
    transport->f_close = TransportClose;
    transport->f_fmtaddr = TransportFormat;
    return transport;
}

TransportState* StateOf(void* session) {
    netsnmp_transport* transport = snmp_sess_transport(session);
    return transport ? static_cast<TransportState*>(transport->data) : nullptr;
}

// The wait of one request.
struct WaitState {
    bool waiting = true;
    bool probe = false;
    bool collect = false;  // a broadcast probe: every agent until the time-out
    int status = kStatusError;
    netsnmp_pdu* response = nullptr;
    // Probe answers: sender text and engine ID of each distinct agent.
    std::vector<std::pair<std::string, std::string>>* agents = nullptr;
    // An answer that came but was rejected (it failed authentication, or did not parse):
    // what a request that then times out reports instead of the time-out.
    int rejected = SNMPERR_SUCCESS;
    bool called = false;  // the library called back for the datagram last read
};

int RequestCallback(int operation, netsnmp_session* session, int, netsnmp_pdu* pdu, void* magic) {
    auto* state = static_cast<WaitState*>(magic);
    state->called = true;
    if (operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu) {
        if (state->probe) {
            if (pdu->securityEngineIDLen > 0 && pdu->transport_data) {
                std::string sender(static_cast<const char*>(pdu->transport_data));
                std::string engine(reinterpret_cast<const char*>(pdu->securityEngineID),
                                   pdu->securityEngineIDLen);
                bool known = false;
                for (auto& agent : *state->agents) known = known || agent.first == sender;
                if (!known) state->agents->emplace_back(sender, engine);
            }
            if (!state->collect && !state->agents->empty()) {
                state->waiting = false;
                state->status = kStatusSuccess;
                return 1;
            }
            // A broadcast keeps collecting answers until the request times out.
            return 0;
        }
        if (pdu->command == SNMP_MSG_REPORT) {
            int report = snmpv3_get_report_type(pdu);
            session->s_snmp_errno = report;
            state->status = kStatusError;
        } else if (pdu->command == SNMP_MSG_RESPONSE) {
            state->response = snmp_clone_pdu(pdu);
            state->status = state->response ? kStatusSuccess : kStatusError;
            session->s_snmp_errno = state->response ? SNMPERR_SUCCESS : SNMPERR_MALLOC;
        } else {
            return 1;  // not an answer: keep waiting
        }
        state->waiting = false;
        return 1;
    }
    if (operation == NETSNMP_CALLBACK_OP_TIMED_OUT) {
        state->waiting = false;
        if (state->probe) {
            state->status = state->agents->empty() ? kStatusTimeout : kStatusSuccess;
        } else if (state->rejected != SNMPERR_SUCCESS) {
            state->status = kStatusError;
            session->s_snmp_errno = state->rejected;
            return 1;
        } else {
            state->status = kStatusTimeout;
        }
        session->s_snmp_errno = SNMPERR_TIMEOUT;
        return 1;
    }
    // A message that fails the security checks (NETSNMP_CALLBACK_OP_SEC_ERROR) is the
    // answer that cannot be authenticated: the request ends with it at once, since
    // waiting would only tell it as silence.
    if (operation == NETSNMP_CALLBACK_OP_SEC_ERROR && !state->probe) {
        state->rejected = SNMPERR_AUTHENTICATION_FAILURE;
        state->waiting = false;
        state->status = kStatusError;
        session->s_snmp_errno = state->rejected;
    }
    if (operation == NETSNMP_CALLBACK_OP_DISCONNECT || operation == NETSNMP_CALLBACK_OP_SEND_FAILED) {
        state->waiting = false;
        state->status = kStatusError;
        if (operation == NETSNMP_CALLBACK_OP_DISCONNECT) session->s_snmp_errno = SNMPERR_ABORT;
    }
    return 1;
}

// Sends the PDU (the library owns it from here) and waits: the socket's timed
// receive stands in for select, the library reads what it received and runs its
// retransmissions when the wait ends without a datagram.
int SendAndWait(void* session, netsnmp_pdu* pdu, WaitState* state) {
    TransportState* transport = StateOf(session);
    netsnmp_transport* record = snmp_sess_transport(session);
    if (!transport || !record || record->sock < 0 || record->sock >= FD_SETSIZE) {
        snmp_free_pdu(pdu);
        snmp_sess_session(session)->s_snmp_errno = SNMPERR_BAD_RECVFROM;
        return kStatusError;  // the library's read takes no other descriptor
    }
    if (snmp_sess_async_send(session, pdu, RequestCallback, state) == 0) {
        snmp_free_pdu(pdu);
        return kStatusError;
    }
    std::vector<uint8_t> block(kReceiveBlock);
    while (state->waiting) {
        int fds = 0, block_flag = 1;
        fd_set set;
        FD_ZERO(&set);
        timeval limit{};
        snmp_sess_select_info(session, &fds, &set, &limit, &block_flag);
        int timeout_ms = block_flag ? -1 : static_cast<int>(limit.tv_sec * 1000 + limit.tv_usec / 1000);
        int received = 0;
        IPmcNetworkAddress* sender = nullptr;
        int r = V3Receive(transport->socket, block.data(), kReceiveBlock, timeout_ms, &received, &sender);
        if (r == 0) {
            const bool from_target =
                sender != nullptr && transport->peer != nullptr && sender->equals(transport->peer);
            const char* text = sender ? sender->get_text() : nullptr;
            std::string from = text ? text : "";
            if (sender) sender->release();
            // Only the target answers a unicast request: a datagram from any other
            // address or port is dropped unread (a broadcast probe takes every agent's).
            if (!state->collect && !from_target) continue;
            transport->pending.assign(block.data(), block.data() + received);
            transport->pending_sender = std::move(from);
            transport->has_pending = true;
            FD_ZERO(&set);
            FD_SET(record->sock, &set);
            state->called = false;
            const u_int wrong_digests = snmp_get_statistic(STAT_USMSTATSWRONGDIGESTS);
            (void)snmp_sess_read(session, &set);
            transport->has_pending = false;
            // A datagram from the agent that the library dropped without calling back
            // failed authentication (its counter of wrong digests tells) or did not
            // parse: the agent's damaged answer, which ends the wait at once. A
            // broadcast probe goes on collecting the other agents.
            if (!state->called && !state->collect) {
                state->rejected = snmp_get_statistic(STAT_USMSTATSWRONGDIGESTS) != wrong_digests
                                      ? SNMPERR_AUTHENTICATION_FAILURE
                                      : SNMPERR_ASN_PARSE_ERR;
                state->waiting = false;
                state->status = kStatusError;
                snmp_sess_session(session)->s_snmp_errno = state->rejected;
            }
        } else if (r == kResultTimeout) {
            snmp_sess_timeout(session);
        } else {
            if (sender) sender->release();
            snmp_sess_session(session)->s_snmp_errno = SNMPERR_BAD_RECVFROM;
            state->status = kStatusError;
            break;
        }
    }
    return state->status;
}

// Status of the wait as the library's result.
int StatusResult(void* session, int status, const char* name) {
    if (status == kStatusSuccess) return 0;
    OpenSessionFailureLog(session, name);
    if (status == kStatusTimeout) return kResultTimeout;
    return MapV3Error(snmp_sess_session(session)->s_snmp_errno);
}

// The peer of a target: its address with the address's port, else the target's,
// else the agent port.
int PeerOf(IPmsSnmpTarget* target, IPmcNetworkAddress** peer, std::string* peername) {
    IPmcNetworkAddress* address = target->get_address();
    if (!address || !address->get_text()) return kPmsBadArgument;
    int family = address->get_family();
    const char* text = address->get_text();
    uint16_t port = address->get_port() ? address->get_port() : target->get_port();
    if (family == IPmcNetworkAddress::kUdpIPv6)
        *peername = std::string("udp6:[") + text + "]";
    else if (family == IPmcNetworkAddress::kUdpIPv4)
        *peername = text;
    else if (family == IPmcNetworkAddress::kIpx)
        *peername = std::string("ipx:") + text;
    else
        return kPmsBadArgument;
    if (port) *peername += (family == IPmcNetworkAddress::kIpx ? "/" : ":") + std::to_string(port);
    if (int r = address->clone(peer); r != 0) return r;
    if (!port)
        (void)(*peer)->set_port(SNMP_PORT);
    else
        (void)(*peer)->set_port(port);
    return 0;
}

// Secrets of one request: wiped however the request ends.
struct Keys {
    Keys() = default;
    Keys(const Keys&) = default;
    Keys& operator=(const Keys&) = default;
    uint8_t auth[kKeyRoom] = {};
    uint8_t priv[kKeyRoom] = {};
    uint32_t auth_length = 0;
    uint32_t priv_length = 0;
    ~Keys() {
        usm::Wipe(auth, sizeof auth);
        usm::Wipe(priv, sizeof priv);
    }
};

// Localised keys of the target's pass phrases for the engine. An empty pass phrase
// where the level needs one is refused: there is no built-in one.
int MakeKeys(IPmsUsmTarget* usm, const std::string& engine, int level, Keys* keys, const oid** auth_protocol,
             const oid** priv_protocol) {
    if (level == SNMP_SEC_LEVEL_NOAUTH) return 0;
    int auth = usm->get_auth_protocol();
    if (auth != 1 && auth != 2) return kPmsBadArgument;
    bool md5 = auth == 1;
    *auth_protocol = md5 ? usmHMACMD5AuthProtocol : usmHMACSHA1AuthProtocol;
    auto localise = [&](const char* passphrase, uint8_t* out, uint32_t* out_length) {
        uint8_t ku[kKeyRoom];
        uint64_t ku_length = sizeof ku;
        int r = usm::generate_Ku(md5 ? usm::kHmacMd5AuthProtocol : usm::kHmacSha1AuthProtocol,
                                 usm::kProtocolOidLength, reinterpret_cast<const uint8_t*>(passphrase),
                                 std::strlen(passphrase), ku, &ku_length);
        if (r != 0) {
            FailureLog("generate_Ku", 0, r, nullptr);
        } else {
            *out_length = kKeyRoom;
            r = usm::LocalizeKey(md5, ku, static_cast<uint32_t>(ku_length),
                                 reinterpret_cast<const uint8_t*>(engine.data()), engine.size(), out,
                                 out_length);
        }
        usm::Wipe(ku, sizeof ku);
        return r == 0 ? 0 : MapV3Error(r);
    };
    const char* auth_passphrase = usm->get_auth_passphrase();
    if (!auth_passphrase || !*auth_passphrase) return kPmsBadArgument;
    if (int r = localise(auth_passphrase, keys->auth, &keys->auth_length); r != 0) return r;
    if (level != SNMP_SEC_LEVEL_AUTHPRIV) return 0;
    int priv = usm->get_priv_protocol();
    if (priv != 1 && priv != 2) return kPmsBadArgument;
    *priv_protocol = priv == 1 ? usmDESPrivProtocol : usmAESPrivProtocol;
    const char* priv_passphrase = usm->get_priv_passphrase();
    if (!priv_passphrase || !*priv_passphrase) return kPmsBadArgument;
    return localise(priv_passphrase, keys->priv, &keys->priv_length);
}

// Removes what the library learnt during a request: the user (its keys wiped as
// the library frees it) and the engine's time.
void Forget(const std::string& engine, const std::string& user, bool keep_time = false) {
    if (engine.empty()) return;
    auto* id = reinterpret_cast<u_char*>(const_cast<char*>(engine.data()));
    // The nameless user of probes belongs to the library and holds no keys.
    if (struct usmUser* found = user.empty() ? nullptr : usm_get_user(id, engine.size(), user.c_str())) {
        usm_remove_user(found);
        usm_free_user(found);
    }
    if (!keep_time) free_enginetime(id, engine.size());
}

// What one request learnt that the next one to the same agent with the same
// credentials can reuse: the engine ID and the keys localised to it. The library's
// engine-time entry of a remembered engine is kept too, so the next request goes out
// without a probe. Entries go on a time-window or unknown-engine report, on any other
// failure of a request that used them, and when a TNV handle is closed.
struct EngineEntry {
    std::string peer, user, auth_passphrase, priv_passphrase;
    int level = 0, auth = 0, priv = 0;
    std::string engine;
    Keys keys;
    const oid* auth_protocol = nullptr;
    const oid* priv_protocol = nullptr;
    ~EngineEntry() {
        usm::Wipe(auth_passphrase.data(), auth_passphrase.size());
        usm::Wipe(priv_passphrase.data(), priv_passphrase.size());
    }
};
constexpr size_t kMaxEngineEntries = 16;

std::vector<std::unique_ptr<EngineEntry>>& Engines() {
    static std::vector<std::unique_ptr<EngineEntry>> entries;
    return entries;
}

bool Matches(const EngineEntry& e, const std::string& peer, IPmsUsmTarget* usm) {
    auto text = [](const char* t) { return std::string(t ? t : ""); };
    return e.peer == peer && e.user == text(usm->get_user()) && e.level == usm->get_security_level() &&
           e.auth == usm->get_auth_protocol() && e.priv == usm->get_priv_protocol() &&
           e.auth_passphrase == text(usm->get_auth_passphrase()) &&
           e.priv_passphrase == text(usm->get_priv_passphrase());
}

EngineEntry* FindEngine(const std::string& peer, IPmsUsmTarget* usm) {
    for (auto& e : Engines())
        if (Matches(*e, peer, usm)) return e.get();
    return nullptr;
}

void DropEngine(EngineEntry* entry) {
    auto& entries = Engines();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->get() != entry) continue;
        const std::string& engine = (*it)->engine;
        bool shared = false;
        for (auto& other : entries) shared = shared || (other.get() != entry && other->engine == engine);
        if (!shared && !engine.empty())
            free_enginetime(reinterpret_cast<u_char*>(const_cast<char*>(engine.data())), engine.size());
        entries.erase(it);
        return;
    }
}

// An open library session over our transport; closed with its transport.
class LibrarySession {
  public:
    ~LibrarySession() {
        if (session_) snmp_sess_close(session_);
    }
    void* get() const { return session_; }

    // Opens for the target; `engine` empty for a probe (no user, no keys).
    int open(IPmsSnmpTarget* target, IPmsUsmTarget* usm, const std::string& engine, bool probe,
             EngineEntry* known = nullptr) {
        if (target->get_version() != kSnmpV3) return kPmsBadArgument;
        netsnmp_session local;
        snmp_sess_init(&local);
        local.version = SNMP_VERSION_3;
        local.retries = target->get_retries() < 0 ? 0 : target->get_retries();
        local.timeout = static_cast<long>(target->get_timeout()) * 1000;
        local.flags |= SNMP_FLAGS_DONT_PROBE;
        int level = usm->get_security_level();
        if (level < 0 || level > 2) return kPmsBadArgument;
        Keys keys;
        std::string user, context;
        if (!probe) {
            user = usm->get_user() ? usm->get_user() : "";
            if (user.size() > kMaxUserChars) return kPmsBadArgument;
            local.securityName = const_cast<char*>(user.c_str());
            local.securityNameLen = user.size();
            local.securityLevel = level + 1;
            const oid* auth = nullptr;
            const oid* priv = nullptr;
            if (known) {
                keys = known->keys;
                auth = known->auth_protocol;
                priv = known->priv_protocol;
            } else if (int r = MakeKeys(usm, engine, local.securityLevel, &keys, &auth, &priv); r != 0) {
                return r;
            }
            if (made_) {
                *made_ = keys;
                made_auth_ = auth;
                made_priv_ = priv;
            }
            if (auth) {
                local.securityAuthProto = const_cast<oid*>(auth);
                local.securityAuthProtoLen = USM_AUTH_PROTO_MD5_LEN;
                local.securityAuthLocalKey = keys.auth;
                local.securityAuthLocalKeyLen = keys.auth_length;
            }
            if (priv) {
                local.securityPrivProto = const_cast<oid*>(priv);
                local.securityPrivProtoLen = USM_PRIV_PROTO_DES_LEN;
                local.securityPrivLocalKey = keys.priv;
                local.securityPrivLocalKeyLen = keys.priv_length;
            }
            context = usm->get_context_name() ? usm->get_context_name() : "";
            local.contextName = const_cast<char*>(context.c_str());
            local.contextNameLen = context.size();
            local.securityEngineID = reinterpret_cast<u_char*>(const_cast<char*>(engine.data()));
            local.securityEngineIDLen = engine.size();
        } else {
            local.securityLevel = SNMP_SEC_LEVEL_NOAUTH;
        }
        IPmcNetworkAddress* peer = nullptr;
        std::string peername;
        if (int r = PeerOf(target, &peer, &peername); r != 0) return r;
        if (target->get_timeout() <= 0) {  // no wait can bring an answer
            peer->release();
            return kResultTimeout;
        }
        local.peername = const_cast<char*>(peername.c_str());
        int r = 0;
        netsnmp_transport* transport = MakeTransport(peer, &r);
        peer->release();
        if (!transport) return r;
        session_ = snmp_sess_add(&local, transport, nullptr, nullptr);
        if (!session_) {
            SessionFailureLog(&local, "snmp_open");
            int mapped = MapV3Error(local.s_snmp_errno);
            return mapped == kPmSecurityFailed ? kPmsBadArgument : mapped;
        }
        // Opening clears the flag; without it the first send would probe by itself.
        snmp_sess_session(session_)->flags |= SNMP_FLAGS_DONT_PROBE;
        return 0;
    }

    // Where open copies the keys it used (for remembering them).
    void keep_keys(Keys* keys) { made_ = keys; }
    const oid* auth_protocol() const { return made_auth_; }
    const oid* priv_protocol() const { return made_priv_; }

  private:
    void* session_ = nullptr;
    Keys* made_ = nullptr;
    const oid* made_auth_ = nullptr;
    const oid* made_priv_ = nullptr;
};

// The library's PDU of ours: command and bindings with their raw values.
class RequestBuilder final : public IPmsValueVisitor {
  public:
    explicit RequestBuilder(netsnmp_pdu* pdu) : pdu_(pdu) {}

    int add(IPmsVarBind* binding) {
        IPmsOid* name = binding->get_oid();
        IPmsValue* value = binding->get_value();
        if (!name || !value) return kPmsBadArgument;
        name_length_ = name->get_length();
        if (name_length_ > kNameRoom || name_length_ < 2) {
            Log()->log(kLogError, "snmp_parse_oid(): unknown");
            return kPmsBadArgument;
        }
        for (uint64_t i = 0; i < name_length_; ++i) name_[i] = name->get_element(i, nullptr);
        return value->accept(this);
    }

    int visit_oid(IPmsOid* value) override {
        std::vector<oid> subids(value->get_length());
        for (uint64_t i = 0; i < subids.size(); ++i) subids[i] = value->get_element(i, nullptr);
        return put(ASN_OBJECT_ID, subids.data(), subids.size() * sizeof(oid));
    }
    int visit_octets(IPmsValue* value) override {
        uint64_t length = 0;
        const uint8_t* data = value->get_bytes(&length, nullptr);
        return put(static_cast<u_char>(value->get_type()), data ? data : reinterpret_cast<const uint8_t*>(""),
                   length);
    }
    int visit_integer(IPmsValue* value) override {
        long v = value->get_int32(nullptr);
        return put(ASN_INTEGER, &v, sizeof v);
    }
    int visit_null(IPmsValue*) override {
        return snmp_add_null_var(pdu_, name_, name_length_) ? 0 : kPmsNoMemory;
    }
    int visit_counter32(IPmsValue* value) override { return unsigned32(ASN_COUNTER, value); }
    int visit_gauge32(IPmsValue* value) override { return unsigned32(ASN_GAUGE, value); }
    int visit_timeticks(IPmsValue* value) override { return unsigned32(ASN_TIMETICKS, value); }
    int visit_counter64(IPmsValue* value) override {
        counter64 v{value->get_high32(nullptr), value->get_low32(nullptr)};
        return put(ASN_COUNTER64, &v, sizeof v);
    }
    int visit_ip_address(IPmsValue* value) override {
        uint64_t length = 0;
        const uint8_t* data = value->get_bytes(&length, nullptr);
        if (!data || length != 4) return kPmsBadArgument;
        return put(ASN_IPADDRESS, data, length);
    }
    int visit_ipv6_address(IPmsValue*) override { return kPmsUnsupported; }
    int visit_ipv4_prefix(IPmsValue*) override { return kPmsUnsupported; }
    int visit_ipx_address(IPmsValue*) override { return kPmsUnsupported; }
    int visit_exception(IPmsValue*) override { return kPmsUnsupported; }

  private:
    int unsigned32(u_char type, IPmsValue* value) {
        u_long v = value->get_uint32(nullptr);
        return put(type, &v, sizeof v);
    }
    int put(u_char type, const void* data, size_t length) {
        if (!snmp_pdu_add_variable(pdu_, name_, name_length_, type, data, length)) {
            Log()->log(kLogError, "snmp_add_var(): unknown");
            return kPmsNoMemory;
        }
        return 0;
    }

    netsnmp_pdu* pdu_;
    oid name_[kNameRoom] = {};
    size_t name_length_ = 0;
};

int CommandOf(int32_t type, int* command) {
    switch (type) {
        case kPduGet:
            *command = SNMP_MSG_GET;
            return 0;
        case kPduGetNext:
            *command = SNMP_MSG_GETNEXT;
            return 0;
        case kPduSet:
            *command = SNMP_MSG_SET;
            return 0;
        case kPduTrap:
            *command = SNMP_MSG_TRAP2;
            return 0;
        default:
            return kPmsBadArgument;  // the library builds no other SNMPv3 request
    }
}

int TypeOf(int command) {
    switch (command) {
        case SNMP_MSG_GET:
            return kPduGet;
        case SNMP_MSG_GETNEXT:
            return kPduGetNext;
        case SNMP_MSG_RESPONSE:
            return kPduResponse;
        case SNMP_MSG_SET:
            return kPduSet;
        case SNMP_MSG_GETBULK:
            return kPduGetBulk;
        case SNMP_MSG_INFORM:
            return kPduInform;
        case SNMP_MSG_TRAP2:
            return kPduTrap;
        case SNMP_MSG_REPORT:
            return kPduReport;
        default:
            return kPduUnset;
    }
}

int ValueKindOf(u_char type) {
    switch (type) {
        case ASN_INTEGER:
        case ASN_OCTET_STR:
        case ASN_NULL:
        case ASN_OBJECT_ID:
        case ASN_IPADDRESS:
        case ASN_COUNTER:
        case ASN_GAUGE:
        case ASN_TIMETICKS:
        case ASN_OPAQUE:
        case ASN_COUNTER64:
        case SNMP_NOSUCHOBJECT:
        case SNMP_NOSUCHINSTANCE:
        case SNMP_ENDOFMIBVIEW:
            return type;
        case ASN_BIT_STR:
            return kTypeOctetString;
        case ASN_UINTEGER:
            return kTypeGauge32;
        default:
            return -1;
    }
}

// One library variable into one of our bindings.
class VariableReader final : public IPmsValueVisitor {
  public:
    explicit VariableReader(netsnmp_variable_list* variable) : v_(variable) {}

    int read(IPmsVarBind* binding) {
        IPmsOid* name = binding->get_oid();
        if (!name) {
            int r = 0;
            if (!(name = CreateOid(&r))) return r;
            binding->set_oid(name);
        }
        int kind = ValueKindOf(v_->type);
        // A value of a type SNMP does not define: the answer cannot be read.
        if (kind < 0) return kResultUndecodable;
        IPmsValue* value = binding->get_value();
        if (!value || value->get_type() != kind) {
            int r = 0;
            if (!(value = CreateValue(kind, &r))) return r;
            binding->set_value(value);
        }
        name->clear();
        for (size_t i = 0; i < v_->name_length; ++i) {
            if (v_->name[i] > 0xFFFFFFFFul) return kResultUndecodable;
            if (int r = name->append_subid(static_cast<uint32_t>(v_->name[i])); r != 0) return r;
        }
        return value->accept(this);
    }

    int visit_oid(IPmsOid* value) override {
        value->clear();
        size_t count = v_->val_len / sizeof(oid);
        for (size_t i = 0; i < count; ++i) {
            if (v_->val.objid[i] > 0xFFFFFFFFul) return kResultUndecodable;
            if (int r = value->append_subid(static_cast<uint32_t>(v_->val.objid[i])); r != 0) return r;
        }
        return 0;
    }
    int visit_octets(IPmsValue* value) override { return bytes(value); }
    int visit_integer(IPmsValue* value) override {
        return v_->val.integer ? value->set_int32(static_cast<int32_t>(*v_->val.integer))
                               : kResultUndecodable;
    }
    int visit_null(IPmsValue*) override { return 0; }
    int visit_counter32(IPmsValue* value) override { return unsigned32(value); }
    int visit_gauge32(IPmsValue* value) override { return unsigned32(value); }
    int visit_timeticks(IPmsValue* value) override { return unsigned32(value); }
    int visit_counter64(IPmsValue* value) override {
        // The whole 64-bit counter, not only its first word.
        if (!v_->val.counter64) return kResultUndecodable;
        (void)value->set_high32(static_cast<uint32_t>(v_->val.counter64->high));
        return value->set_low32(static_cast<uint32_t>(v_->val.counter64->low));
    }
    int visit_ip_address(IPmsValue* value) override { return bytes(value); }
    int visit_ipv6_address(IPmsValue* value) override { return bytes(value); }
    int visit_ipv4_prefix(IPmsValue*) override { return kPmsUnsupported; }
    int visit_ipx_address(IPmsValue*) override { return kPmsUnsupported; }
    int visit_exception(IPmsValue*) override { return 0; }

  private:
    int bytes(IPmsValue* value) { return value->set_bytes(v_->val.string, v_->val_len); }
    int unsigned32(IPmsValue* value) {
        return v_->val.integer ? value->set_uint32(static_cast<uint32_t>(*v_->val.integer))
                               : kResultUndecodable;
    }
    netsnmp_variable_list* v_;
};

// The answer into the request's PDU and target.
int ReadResponse(netsnmp_pdu* response, IPmsPdu* pdu, IPmsSnmpTarget* target) {
    void* found = nullptr;
    target->query_interface(kUsmInterface, &found);
    if (!found) return kPmsUnsupported;
    auto* usm = static_cast<IPmsUsmTarget*>(found);
    if (response->version != SNMP_VERSION_3) return kPmsBadArgument;
    if (response->securityLevel < 1 || response->securityLevel > 3) return kPmsBadArgument;
    (void)target->set_version(kSnmpV3);
    std::string user(response->securityName ? response->securityName : "", response->securityNameLen);
    if (int r = usm->set_user(user.c_str()); r != 0) return r;
    (void)usm->set_security_level(response->securityLevel - 1);
    std::string context(response->contextName ? response->contextName : "", response->contextNameLen);
    (void)usm->set_context_name(context.c_str());
    if (response->transport_data && response->transport_data_length > 0) {
        // The agent's address as it answered, on the port the request went to (a
        // port of 0 would send the next request to the default port instead).
        int r = 0;
        IPmcNetworkAddress* old = target->get_address();
        IPmcNetworkAddress* sender = CreateNetworkAddressFromText(
            static_cast<const char*>(response->transport_data), old ? old->get_port() : 0, &r);
        if (!sender) return r;
        r = target->set_address(sender);
        sender->release();
        if (r != 0) return r;
    }
    (void)usm->set_context_engine_id(response->securityEngineID, response->securityEngineIDLen);

    IPmsVarBindList* list = pdu->get_varbind_list();
    if (!list) {
        int r = 0;
        if (!(list = CreateVarBindList(&r))) return r;
        pdu->set_varbind_list(list);
    }
    uint64_t read = 0;
    for (netsnmp_variable_list* v = response->variables; v; v = v->next_variable, ++read) {
        IPmsVarBind* binding = list->get_at(read);
        if (!binding) {
            int r = 0;
            if (!(binding = CreateVarBind(&r))) return r;
            if ((r = list->append(binding)) != 0) {
                binding->destroy();
                return r;
            }
        }
        VariableReader reader(v);
        if (int r = reader.read(binding); r != 0) return r;
    }
    while (list->get_count() > read) (void)list->remove_at(list->get_count() - 1, nullptr);
    pdu->set_type(TypeOf(response->command));
    pdu->set_request_id(static_cast<int32_t>(response->reqid));
    long status = response->errstat;
    pdu->set_error_status(status >= 0 && status <= 18 ? static_cast<int32_t>(status) : 100);
    pdu->set_error_index(response->errindex);
    if (pdu->get_error_status() != 0)
        list->mark_status(pdu->get_error_status(), pdu->get_error_index());
    else
        list->set_all_status(0);
    return 0;
}

IPmsUsmTarget* UsmView(IPmsSnmpTarget* target) {
    void* found = nullptr;
    target->query_interface(kUsmInterface, &found);
    return static_cast<IPmsUsmTarget*>(found);
}

// Probe: an empty noAuthNoPriv request that every agent answers with a report
// carrying its engine ID.
int Probe(IPmsSnmpTarget* target, IPmsUsmTarget* usm, bool broadcast,
          std::vector<std::pair<std::string, std::string>>* agents) {
    // The wait's state outlives the session: closing it calls back for a request the
    // wait gave up on.
    WaitState state;
    LibrarySession session;
    if (int r = session.open(target, usm, std::string(), true); r != 0) return r;
    if (broadcast && V3SetBroadcast(StateOf(session.get())->socket, true) != 0) return kPmFailed;
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    if (!pdu) {
        Log()->log(kLogError, "snmpv3_build_probe_pdu(): unknown");
        return kPmsNoMemory;
    }
    pdu->version = SNMP_VERSION_3;
    pdu->securityModel = SNMP_SEC_MODEL_USM;
    pdu->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    pdu->securityName = strdup("");
    pdu->securityNameLen = 0;
    state.probe = true;
    state.collect = broadcast;
    state.agents = agents;
    int status = SendAndWait(session.get(), pdu, &state);
    int r = StatusResult(session.get(), status, "snmp_sess_synch_response_cb");
    return r == kResultTimeout ? 0 : r;
}

int Request(IPmsPdu* pdu, IPmsSnmpTarget* target) {
    IPmsUsmTarget* usm = UsmView(target);
    if (!usm) return kPmsUnsupported;
    pdu->set_request_id(static_cast<int32_t>(NextRequestId()));
    int command = 0;
    if (int r = CommandOf(pdu->get_type(), &command); r != 0) return r;
    int level = usm->get_security_level();
    if (level < 0 || level > 2) return kPmsBadArgument;

    std::string peer;
    {
        IPmcNetworkAddress* address = nullptr;
        if (int r = PeerOf(target, &address, &peer); r != 0) return r;
        address->release();
    }
    // A request to an agent already asked with these credentials reuses its engine
    // ID, keys and time; otherwise it starts by asking the agent for its engine ID
    // and time, to which the keys are localised.
    EngineEntry* known = FindEngine(peer, usm);
    std::string engine;
    if (known) {
        engine = known->engine;
    } else {
        std::vector<std::pair<std::string, std::string>> agents;
        if (int r = Probe(target, usm, false, &agents); r != 0) return r;
        if (agents.empty()) return kResultTimeout;
        engine = agents.front().second;
    }
    std::string user = usm->get_user() ? usm->get_user() : "";
    int result = 0;
    int report = 0;
    Keys used;
    const oid* used_auth = nullptr;
    const oid* used_priv = nullptr;
    {
        // The wait's state outlives the session: closing it calls back for a request
        // the wait gave up on.
        WaitState state;
        LibrarySession session;
        session.keep_keys(&used);
        result = session.open(target, usm, engine, false, known);
        used_auth = session.auth_protocol();
        used_priv = session.priv_protocol();
        netsnmp_pdu* request = nullptr;
        if (result == 0 && !(request = snmp_pdu_create(command))) {
            Log()->log(kLogError, "snmp_pdu_create(): unknown");
            result = kPmsNoMemory;
        }
        if (result == 0) {
            request->reqid = pdu->get_request_id();
            IPmsVarBindList* list = pdu->get_varbind_list();
            RequestBuilder builder(request);
            for (uint64_t i = 0; result == 0 && list && i < list->get_count(); ++i)
                result = builder.add(list->get_at(i));
            if (result != 0) snmp_free_pdu(request);
        }
        if (result == 0) {
            int status = SendAndWait(session.get(), request, &state);
            report = snmp_sess_session(session.get())->s_snmp_errno;
            result = StatusResult(session.get(), status, "snmp_synch_response");
            if (result == 0 && !state.response) result = kResultNoAnswer;
            if (state.response) {
                int read = ReadResponse(state.response, pdu, target);
                if (result == 0) result = read;
                snmp_free_pdu(state.response);
            }
        }
    }
    if (result == 0 && !known) {
        auto& entries = Engines();
        if (entries.size() >= kMaxEngineEntries) DropEngine(entries.front().get());
        auto entry = std::make_unique<EngineEntry>();
        entry->peer = peer;
        entry->user = user;
        entry->auth_passphrase = usm->get_auth_passphrase() ? usm->get_auth_passphrase() : "";
        entry->priv_passphrase = usm->get_priv_passphrase() ? usm->get_priv_passphrase() : "";
        entry->level = usm->get_security_level();
        entry->auth = usm->get_auth_protocol();
        entry->priv = usm->get_priv_protocol();
        entry->engine = engine;
        entry->keys = used;
        entry->auth_protocol = used_auth;
        entry->priv_protocol = used_priv;
        entries.push_back(std::move(entry));
        Forget(engine, user, true);
        return result;
    }
    if (known && result != 0) {
        DropEngine(known);
        Forget(engine, user);
        // The agent restarted or its clock moved: ask it again, once.
        if (report == SNMPERR_NOT_IN_TIME_WINDOW || report == SNMPERR_UNKNOWN_ENG_ID) return Request(pdu, target);
        return result;
    }
    Forget(engine, user, known != nullptr);
    return result;
}

}  // namespace

int MapV3Error(int code) {
    switch (code) {
        case SNMPERR_SUCCESS:
            return 0;
        case usm::kScPlatformUnavailable:
            return kPmNoLibrary;
        case SNMPERR_MALLOC:
            return kPmsNoMemory;
        case SNMPERR_VAR_TYPE:
        case SNMPERR_NO_VARS:
        case SNMPERR_NULL_PDU:
        case SNMPERR_UNKNOWN_OBJID:
        case SNMPERR_VALUE:
        case SNMPERR_BAD_NAME:
        case SNMPERR_USM_ENCRYPTIONERROR:
        case SNMPERR_BAD_SEC_LEVEL:
        case SNMPERR_BAD_SEC_NAME:
        case SNMPERR_UNKNOWN_PDU:
        case SNMPERR_NOAUTH_DESPRIV:
        case SNMPERR_BAD_CONTEXT:
        case SNMPERR_BAD_VERSION:
        case SNMPERR_TOO_LONG:
        case SNMPERR_BAD_SESSION:
        case SNMPERR_BAD_ADDRESS:
            return kPmsBadArgument;
        case SNMPERR_TIMEOUT:
            return kResultTimeout;
        case SNMPERR_UNKNOWN_ENG_ID:
        case SNMPERR_BAD_RECVFROM:
            return kResultNoAnswer;
        case SNMPERR_BAD_SENDTO:
            return kPmSendFailed;
        case SNMPERR_USM_AUTHENTICATIONFAILURE:
        case SNMPERR_AUTHENTICATION_FAILURE:
            return kPmAuthenticationFailed;
        case SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL:
        case SNMPERR_USM_UNKNOWNSECURITYNAME:
        case SNMPERR_USM_GENERICERROR:
        case SNMPERR_DECRYPTION_ERR:
        case SNMPERR_NOT_IN_TIME_WINDOW:
        case SNMPERR_UNSUPPORTED_SEC_LEVEL:
        case SNMPERR_UNKNOWN_USER_NAME:
        case SNMPERR_UNKNOWN_SEC_MODEL:
            return kPmUserRefused;
        case SNMPERR_PROTOCOL:
        case SNMPERR_USM_DECRYPTIONERROR:
        case SNMPERR_USM_NOTINTIMEWINDOW:
        case SNMPERR_USM_UNKNOWNENGINEID:
        case SNMPERR_USM_PARSEERROR:
        case SNMPERR_UNKNOWN_REPORT:
        case SNMPERR_SC_GENERAL_FAILURE:
        case SNMPERR_INVALID_MSG:
        case SNMPERR_ASN_PARSE_ERR:
        case SNMPERR_BAD_PARSE:
        case SNMPERR_BAD_ASN1_BUILD:
            return kResultUndecodable;
        default:
            return kPmSecurityFailed;
    }
}

int V3Request(IPmsPdu* pdu, IPmsSnmpTarget* target) {
    if (!pdu || !target) return kPmsBadArgument;
    std::lock_guard guard(RequestLock());
    InitialiseOnce();
    return Request(pdu, target);
}

int V3DiscoverEngines(IPmsSnmpTarget* target, std::vector<IPmsUsmTarget*>* found) {
    if (!target || !found) return kPmsBadArgument;
    IPmsUsmTarget* usm = UsmView(target);
    if (!usm) return kPmsUnsupported;
    std::lock_guard guard(RequestLock());
    InitialiseOnce();
    std::vector<std::pair<std::string, std::string>> agents;
    int r = Probe(target, usm, true, &agents);
    for (auto& agent : agents) Forget(agent.second, "");
    // Agents answer from the port they were asked on; the request goes there too.
    IPmcNetworkAddress* asked = target->get_address();
    uint16_t port = asked && asked->get_port() ? asked->get_port() : target->get_port();
    for (auto& agent : agents) {
        if (r != 0) break;
        IPmcNetworkAddress* address = CreateNetworkAddressFromText(agent.first.c_str(), port, &r);
        if (!address) continue;  // an answer that cannot be kept is dropped
        IPmsUsmTarget* made = CreateUsmTarget(&r);
        if (made && (r = made->set_address(address)) == 0) {
            (void)made->set_context_engine_id(agent.second.data(), agent.second.size());
            found->push_back(made);
        } else if (made) {
            made->destroy();
        }
        address->release();
        r = 0;
    }
    return r;
}

int V3ReadMessage(const uint8_t* data, size_t size, IPmsPdu* pdu, IPmsSnmpTarget* target) {
    if ((!data && size) || !pdu || !target) return kPmsBadArgument;
    std::lock_guard guard(RequestLock());
    InitialiseOnce();
    size_t at = 0;
    // A field of a length byte (taken modulo `room`) and that many bytes.
    auto field = [&](size_t room, std::string* out) {
        if (at >= size) return false;
        size_t length = data[at++] % room;
        if (size - at < length) return false;
        out->assign(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return true;
    };
    if (at >= size) return kResultUndecodable;
    int level = data[at++] % 5;
    std::string engine, user, context;
    if (!field(SNMP_MAX_ENG_SIZE + 1, &engine) || !field(kMaxUserChars + 8, &user) || !field(256, &context))
        return kResultUndecodable;
    netsnmp_pdu* message = snmp_pdu_create(SNMP_MSG_RESPONSE);
    if (!message) return kPmsNoMemory;
    message->version = SNMP_VERSION_3;
    message->securityModel = SNMP_SEC_MODEL_USM;
    message->securityLevel = level;
    if (!engine.empty()) {
        message->securityEngineID = static_cast<u_char*>(netsnmp_memdup(engine.data(), engine.size()));
        message->securityEngineIDLen = engine.size();
    }
    message->securityName = strndup(user.data(), user.size());
    message->securityNameLen = message->securityName ? std::strlen(message->securityName) : 0;
    message->contextName = strndup(context.data(), context.size());
    message->contextNameLen = message->contextName ? std::strlen(message->contextName) : 0;
    std::vector<u_char> body(data + at, data + size);
    size_t length = body.size();
    int result = !body.empty() && snmp_pdu_parse(message, body.data(), &length) == 0
                     ? ReadResponse(message, pdu, target)
                     : kResultUndecodable;
    snmp_free_pdu(message);
    return result;
}

void V3ForgetEngines() {
    std::lock_guard guard(RequestLock());
    while (!Engines().empty()) DropEngine(Engines().back().get());
}

uint64_t V3RememberedUserCount() {
    std::lock_guard guard(RequestLock());
    uint64_t count = 0;
    for (struct usmUser* user = usm_get_userList(); user; user = user->next)
        if (user->name && *user->name) ++count;
    return count;
}

}  // namespace kelv::pm
