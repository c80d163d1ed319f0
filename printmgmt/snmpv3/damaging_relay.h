// A UDP relay of the SNMP tests between a session and an agent, which damages the
// agent's answers when told to.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "printmgmt/net/datagram_socket.h"
#include "printmgmt/net/network_environment.h"
#include "printmgmt/snmp/snmp_test_support.h"

namespace kelv::pm::snmptest {

// A relay between the session and snmpd on a port of its own: it counts the
// requests and, once told, damages every answer but the probe's (or, with
// `probe_too`, every answer): the last byte flipped, cut in half, random bytes
// instead, the authoritative engine ID changed; or sends it from another port.
class DamagingRelay {
  public:
    // `port`: the relay's own (0: a free one).
    explicit DamagingRelay(uint16_t agent_port, uint16_t port = 0) {
        EXPECT_EQ(CreateDataGramSocket(IPmcNetworkAddress::kUdpIPv4, port, &socket_), 0);
        EXPECT_EQ(CreateDataGramSocket(IPmcNetworkAddress::kUdpIPv4, 0, &upstream_), 0);
        EXPECT_EQ(CreateDataGramSocket(IPmcNetworkAddress::kUdpIPv4, 0, &stranger_), 0);
        agent_ = CreateNetworkAddress(nullptr);
        EXPECT_EQ(agent_->set("127.0.0.1", IPmcNetworkAddress::kUdpIPv4, agent_port), 0);
        thread_ = std::thread([this] { run(); });
    }
    ~DamagingRelay() {
        stop_ = true;
        thread_.join();
        if (client_) client_->release();
        agent_->release();
        upstream_->release();
        stranger_->release();
        socket_->release();
    }
    uint16_t port() { return socket_->local_address()->get_port(); }
    int requests() const { return requests_; }
    enum class Damage { kNone, kLastByte, kHalf, kRandom, kEngineId, kOtherPort };
    void damage(bool on) { damage_ = on ? Damage::kLastByte : Damage::kNone; }
    void damage(Damage kind, bool probe_too) {
        probe_too_ = probe_too;
        damage_ = kind;
    }

  private:
    void run() {
        std::vector<uint8_t> block(65536);
        while (!stop_) {
            int received = 0;
            IPmcNetworkAddress* sender = nullptr;
            if (socket_->receive(block.data(), static_cast<int>(block.size()), 10, &received, &sender) == 0) {
                if (client_) client_->release();
                client_ = sender;
                ++requests_;
                (void)upstream_->send(block.data(), received, agent_);
            }
            sender = nullptr;
            if (upstream_->receive(block.data(), static_cast<int>(block.size()), 10, &received, &sender) ==
                0) {
                if (sender) sender->release();
                // A probe's answer is short and unauthenticated.
                const bool spoil = probe_too_ || received > 120;
                if (spoil) Spoil(block, &received);
                DataGramSocket* from = spoil && damage_ == Damage::kOtherPort ? stranger_ : socket_;
                if (client_) (void)from->send(block.data(), received, client_);
            }
        }
    }
    // The length at `at` (moved past it); false past the end.
    static bool Length(const std::vector<uint8_t>& b, size_t* at, size_t* length) {
        if (*at >= b.size()) return false;
        uint8_t first = b[(*at)++];
        if (first < 0x80) return *length = first, true;
        *length = 0;
        for (int i = 0; i < (first & 0x7f) && *at < b.size(); ++i) *length = *length << 8 | b[(*at)++];
        return *at < b.size();
    }
    void Spoil(std::vector<uint8_t>& block, int* received) {
        const size_t n = static_cast<size_t>(*received);
        switch (damage_.load()) {
            case Damage::kNone:
            case Damage::kOtherPort:
                return;
            case Damage::kLastByte:
                block[n - 1] ^= 0x5a;
                return;
            case Damage::kHalf:
                *received /= 2;
                return;
            case Damage::kRandom: {
                uint32_t x = 2463534242u;
                for (size_t i = 0; i < n; ++i) {
                    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                    block[i] = static_cast<uint8_t>(x);
                }
                return;
            }
            case Damage::kEngineId: {
                // SEQUENCE { version, global data, OCTET STRING { SEQUENCE { engine ID, ...
                size_t at = 1, length = 0;
                if (!Length(block, &at, &length)) return;
                for (int skip = 0; skip < 2; ++skip) {
                    ++at;
                    if (!Length(block, &at, &length)) return;
                    at += length;
                }
                for (int enter = 0; enter < 2; ++enter) {
                    ++at;
                    if (!Length(block, &at, &length)) return;
                }
                ++at;
                if (Length(block, &at, &length) && length > 0 && at + length <= n)
                    block[at + length - 1] ^= 0x01;
                return;
            }
        }
    }

    DataGramSocket* socket_ = nullptr;
    DataGramSocket* upstream_ = nullptr;
    DataGramSocket* stranger_ = nullptr;  // another port of the relay's host
    IPmcNetworkAddress* agent_ = nullptr;
    IPmcNetworkAddress* client_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<Damage> damage_{Damage::kNone};
    std::atomic<bool> probe_too_{false};
    std::atomic<int> requests_{0};
};

}  // namespace kelv::pm::snmptest
