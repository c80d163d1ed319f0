// A MIB agent of the tests, in process on 127.0.0.1 at a free port: it serves a
// table of objects over SNMPv1 (GET, GETNEXT, SET) and can misbehave the way bad
// agents do (a table that never ends, OIDs that go backwards, truncated answers).
// While it runs, port 161 of this process maps onto its port.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testhooks.h"
#include "printmgmt/net/datagram_socket.h"
#include "printmgmt/snmp/snmp_ber.h"
#include "printmgmt/snmp/snmp_test_support.h"

namespace kelv::pm::snmptest {

using OidKey = std::vector<uint32_t>;

inline OidKey Key(const std::string& text) {
    OidKey key;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, '.');) key.push_back(static_cast<uint32_t>(std::stoul(part)));
    return key;
}

inline std::string KeyText(const OidKey& key) {
    std::string s;
    for (size_t i = 0; i < key.size(); ++i) s += (i ? "." : "") + std::to_string(key[i]);
    return s;
}

struct Served {
    int type;
    std::string text;  // the value's text form (hex bytes for "x" entries)
    bool hex = false;
};

class MibAgent {
  public:
    // The k*Set faults damage only the answers to SETs (kGetTypedSet gives them the type
    // GetRequest); kGetTyped answers every request as a GetRequest. The answers to GETs
    // and GETNEXTs that do not match their request: each binding of a GETNEXT's twice
    // (kRepeated), in
    // reverse order, each OID one past the one it should name, INTEGERs as OCTET STRINGs
    // and strings as INTEGERs (kSwappedTypes), INTEGERs without contents, in the other
    // SNMP version; whole answers damaged: another PDU tag (kTag*), cut short by 1 or 10.
    enum class Fault {
        kNone,
        kEndless,
        kBackwards,
        kTruncated,
        kWrongRequestId,
        kEndOfView,
        kErrorStatus5,
        kGenErrSet,
        kEmptySet,
        kEndOfViewSet,
        kOtherObjectSet,
        kGetTypedSet,
        kGetTyped,
        kRepeated,
        kReversed,
        kOnePast,
        kSwappedTypes,
        kEmptyIntegers,
        kOtherVersion,
        kTagA4,
        kTagA7,
        kTagA9,
        kTag30,
        kShortBy1,
        kShortBy10
    };

    MibAgent() {
        EXPECT_EQ(CreateDataGramSocket(IPmcNetworkAddress::kUdpIPv4, 0, &socket_), 0);
        testhooks::MapUdpPort(161, port());
        thread_ = std::thread([this] { run(); });
    }
    // An agent on a port of its own choice (inside a network namespace of a test),
    // answering after `delay_ms`, after a garbage datagram when asked to.
    MibAgent(uint16_t port, int delay_ms, bool garbage_first) : delay_ms_(delay_ms), garbage_(garbage_first) {
        EXPECT_EQ(CreateDataGramSocket(IPmcNetworkAddress::kUdpIPv4, port, &socket_), 0);
        thread_ = std::thread([this] { run(); });
    }
    ~MibAgent() {
        stop_ = true;
        thread_.join();
        testhooks::ClearUdpPortMap();
        socket_->release();
    }
    uint16_t port() { return socket_->local_address()->get_port(); }

    void set(const std::string& oid, int type, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        mib_[Key(oid)] = {type, text};
    }
    void set_hex(const std::string& oid, const std::string& hex) {
        std::lock_guard<std::mutex> lock(mutex_);
        mib_[Key(oid)] = {kTypeOctetString, hex, true};
    }
    // Serves the objects of a snmprec file (a "writecache" entry as its value).
    void load(const std::string& path) {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            size_t a = line.find('|'), b = line.find('|', a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            std::string oid = line.substr(0, a), tag = line.substr(a + 1, b - a - 1), value = line.substr(b + 1);
            if (tag == "4x") {
                set_hex(oid, value);
            } else if (tag.find(":writecache") != std::string::npos) {
                set(oid, std::stoi(tag), value.substr(value.find('=') + 1));
            } else {
                set(oid, std::stoi(tag), value);
            }
        }
    }
    void erase(const std::string& oid) {
        std::lock_guard<std::mutex> lock(mutex_);
        mib_.erase(Key(oid));
    }
    void fault(Fault f) { fault_ = f; }
    void write_community(const std::string& c) { write_community_ = c; }
    // Once set, requests in other communities (but the write one) get no answer.
    void read_community(const std::string& c) { read_community_ = c; }
    int requests() { return requests_; }
    // Every answer is sent once more from `other` (a forger's copy); null stops it.
    void also_answer_from(DataGramSocket* other) { also_from_ = other; }
    // The version field of every request received, in order.
    std::vector<int> versions() {
        std::lock_guard<std::mutex> lock(mutex_);
        return versions_;
    }
    std::vector<std::string> sets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sets_;
    }
    std::string last_community() {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_community_;
    }
    bool has(const std::string& oid) {
        std::lock_guard<std::mutex> lock(mutex_);
        return mib_.count(Key(oid)) != 0;
    }
    std::string value_text(const std::string& oid) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = mib_.find(Key(oid));
        return it == mib_.end() ? "" : it->second.text;
    }

  private:
    IPmsValue* Make(const Served& s) {
        if (s.hex) {
            Bytes b = Hex(s.text);
            IPmsValue* v = CreateValue(kTypeOctetString, nullptr);
            (void)v->set_bytes(b.data(), b.size());
            return v;
        }
        return Value(s.type, s.text.c_str());
    }

    void run() {
        std::vector<uint8_t> block(65536);
        while (!stop_) {
            int received = 0;
            IPmcNetworkAddress* sender = nullptr;
            if (socket_->receive(block.data(), static_cast<int>(block.size()), 20, &received, &sender) != 0) continue;
            Own<IPmcNetworkAddress> from(sender);
            Own<ByteBuffer> datagram(Datagram(Bytes(block.begin(), block.begin() + received)));
            Own<IPmsSnmpPacket> packet(CreatePacket(nullptr));
            if (CodecRegistry::instance()->decode_packet(datagram.get(), packet.get(), 0) != 0) continue;
            ++requests_;
            request_version_ = packet->get_target()->get_version();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                versions_.push_back(request_version_);
            }
            void* community = nullptr;
            packet->get_target()->query_interface(kCommunityInterface, &community);
            std::string name = static_cast<IPmsCommunityTarget*>(community)->get_community();
            Bytes answer = Answer(packet->get_pdu(), name);
            if (answer.empty()) continue;
            if (fault_ == Fault::kTruncated) answer.resize(answer.size() / 2);
            Spoil(answer);
            if (garbage_) {
                const uint8_t junk[] = {0x30, 0x05, 0x02, 0x01, 0x00, 0xff, 0xff};
                (void)socket_->send(junk, sizeof junk, from.get());
            }
            if (delay_ms_) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
            (void)socket_->send(answer.data(), static_cast<int>(answer.size()), from.get());
            if (DataGramSocket* other = also_from_.load())
                (void)other->send(answer.data(), static_cast<int>(answer.size()), from.get());
        }
    }

    Bytes Answer(IPmsPdu* request, const std::string& community) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!read_community_.empty() && community != read_community_ && community != write_community_) return Bytes();
        last_community_ = community;
        Own<IPmsPdu> pdu(request->clone(nullptr));
        int32_t type = request->get_type();
        pdu->set_type(kPduResponse);
        if (fault_ == Fault::kWrongRequestId) pdu->set_request_id(request->get_request_id() + 1);
        IPmsVarBindList* list = pdu->get_varbind_list();
        int32_t status = 0;
        int64_t index = 0;
        for (uint64_t i = 0; list && i < list->get_count() && status == 0; ++i) {
            IPmsVarBind* b = list->get_at(i);
            OidKey key = Key(b->get_oid()->text());
            if (type == kPduGet) {
                auto it = mib_.find(key);
                if (it == mib_.end()) {
                    status = 2, index = static_cast<int64_t>(i) + 1;
                } else {
                    b->set_value(Make(it->second));
                }
            } else if (type == kPduGetNext) {
                if (fault_ == Fault::kEndless) {
                    // Always one row further: a column of 11 sub-identifiers never ends.
                    if (key.size() <= 11)
                        key.push_back(1);
                    else
                        ++key.back();
                    b->set_oid(Oid(KeyText(key).c_str()));
                    b->set_value(Value(kTypeInteger, "1"));
                    continue;
                }
                if (fault_ == Fault::kBackwards && key.size() > 1) {
                    b->set_oid(Oid(KeyText(OidKey(key.begin(), key.end() - 1)).c_str()));
                    b->set_value(Value(kTypeInteger, "1"));
                    continue;
                }
                auto it = mib_.upper_bound(key);
                if (fault_ == Fault::kEndOfView && it != mib_.end()) {
                    b->set_oid(Oid(KeyText(it->first).c_str()));
                    b->set_value(CreateValue(kTypeEndOfMibView, nullptr));
                    continue;
                }
                if (fault_ == Fault::kErrorStatus5) {
                    status = 5, index = static_cast<int64_t>(i) + 1;
                } else if (it == mib_.end()) {
                    status = 2, index = static_cast<int64_t>(i) + 1;
                } else {
                    b->set_oid(Oid(KeyText(it->first).c_str()));
                    b->set_value(Make(it->second));
                }
            } else if (type == kPduSet) {
                if (community != write_community_) return Bytes();  // no answer, as agents do
                auto it = mib_.find(key);
                if (it == mib_.end()) {
                    status = 2, index = static_cast<int64_t>(i) + 1;
                } else {
                    it->second.text = Text(b->get_value());
                    sets_.push_back(KeyText(key) + "=" + it->second.text);
                }
            }
        }
        pdu->set_error_status(status);
        pdu->set_error_index(index);
        if (status != 0) {
            // An SNMPv1 error answer carries the request's bindings.
            Own<IPmsPdu> echo(request->clone(nullptr));
            pdu.reset(echo.release());
            pdu->set_type(kPduResponse);
            pdu->set_error_status(status);
            pdu->set_error_index(index);
        }
        if (type == kPduSet && status == 0) Damage(pdu.get());
        if ((type == kPduGet || type == kPduGetNext) && status == 0) Mismatch(pdu.get(), type);
        if (fault_ == Fault::kGetTyped) pdu->set_type(kPduGet);
        // Answered in the request's version (or the other one, when asked to).
        int version = request_version_ == kSnmpV2c ? kSnmpV2c : kSnmpV1;
        if (fault_ == Fault::kOtherVersion) version = version == kSnmpV2c ? kSnmpV1 : kSnmpV2c;
        Own<IPmsCommunityTarget> target(Target(version, community.c_str(), 65000));
        return Encode(pdu.get(), target.get());
    }

    // A GET's or GETNEXT's answer that does not match its request.
    void Mismatch(IPmsPdu* pdu, int32_t type) {
        IPmsVarBindList* list = pdu->get_varbind_list();
        uint64_t n = list ? list->get_count() : 0;
        switch (fault_.load()) {
            case Fault::kRepeated:
                if (type == kPduGetNext)
                    for (uint64_t i = 0; i < n; ++i) (void)list->append(list->get_at(i)->clone(nullptr));
                break;
            case Fault::kReversed:
                Reverse(list);
                break;
            case Fault::kOnePast:
                for (uint64_t i = 0; i < n; ++i) {
                    OidKey key = Key(list->get_at(i)->get_oid()->text());
                    ++key.back();
                    list->get_at(i)->set_oid(Oid(KeyText(key).c_str()));
                }
                break;
            case Fault::kSwappedTypes:
                for (uint64_t i = 0; i < n; ++i) {
                    IPmsVarBind* b = list->get_at(i);
                    int type = b->get_value() ? b->get_value()->get_type() : kTypeNull;
                    if (type == kTypeInteger)
                        b->set_value(Value(kTypeOctetString, Text(b->get_value()).c_str()));
                    else if (type == kTypeOctetString)
                        b->set_value(Value(kTypeInteger, "1"));
                }
                break;
            case Fault::kEmptyIntegers:
                // Marked by NULLs here, made INTEGERs without contents once encoded.
                for (uint64_t i = 0; i < n; ++i) {
                    IPmsVarBind* b = list->get_at(i);
                    if (b->get_value() && b->get_value()->get_type() == kTypeInteger)
                        b->set_value(CreateValue(kTypeNull, nullptr));
                }
                break;
            default:
                break;
        }
    }

    static void Reverse(IPmsVarBindList* list) {
        std::vector<IPmsVarBind*> taken;
        while (list->get_count()) taken.push_back(list->pop_first());
        for (IPmsVarBind* b : taken) (void)list->prepend(b);
    }

    // Reads a BER length at `at`; false past the end.
    static bool Length(const Bytes& b, size_t* at, size_t* length) {
        if (*at >= b.size()) return false;
        uint8_t first = b[(*at)++];
        if (first < 0x80) return *length = first, true;
        *length = 0;
        for (int i = 0; i < (first & 0x7f); ++i) {
            if (*at >= b.size()) return false;
            *length = *length << 8 | b[(*at)++];
        }
        return true;
    }
    // Skips one element at `at`.
    static bool Skip(const Bytes& b, size_t* at) {
        size_t length = 0;
        ++*at;
        if (!Length(b, at, &length)) return false;
        *at += length;
        return *at <= b.size();
    }

    // Damage done to the encoded answer.
    void Spoil(Bytes& answer) {
        size_t at = 1, length = 0;
        if (!Length(answer, &at, &length) || !Skip(answer, &at) || !Skip(answer, &at) || at >= answer.size())
            return;
        const size_t tag = at;  // the PDU's
        switch (fault_.load()) {
            case Fault::kTagA4:
                answer[tag] = 0xa4;
                return;
            case Fault::kTagA7:
                answer[tag] = 0xa7;
                return;
            case Fault::kTagA9:
                answer[tag] = 0xa9;
                return;
            case Fault::kTag30:
                answer[tag] = 0x30;
                return;
            case Fault::kShortBy1:
                answer.resize(answer.size() - 1);
                return;
            case Fault::kShortBy10:
                answer.resize(answer.size() - 10);
                return;
            case Fault::kEmptyIntegers:
                break;
            default:
                return;
        }
        // Every binding's NULL value becomes an INTEGER without contents.
        ++at;
        if (!Length(answer, &at, &length)) return;
        for (int i = 0; i < 3; ++i)
            if (!Skip(answer, &at)) return;
        ++at;  // the binding list
        if (!Length(answer, &at, &length)) return;
        while (at < answer.size() && answer[at] == 0x30) {
            ++at;
            if (!Length(answer, &at, &length) || !Skip(answer, &at) || at + 1 >= answer.size()) return;
            if (answer[at] == 0x05 && answer[at + 1] == 0x00) answer[at] = 0x02;
            if (!Skip(answer, &at)) return;
        }
    }

    // A SET's answer as a faulty agent gives it, though the objects were set.
    void Damage(IPmsPdu* pdu) {
        IPmsVarBindList* list = pdu->get_varbind_list();
        IPmsVarBind* first = list && list->get_count() ? list->get_at(0) : nullptr;
        switch (fault_.load()) {
            case Fault::kGenErrSet:
                pdu->set_error_status(5);
                pdu->set_error_index(1);
                break;
            case Fault::kEmptySet:
                if (IPmsVarBindList* taken = pdu->take_varbind_list()) taken->destroy();
                pdu->set_varbind_list(CreateVarBindList(nullptr));
                break;
            case Fault::kEndOfViewSet:
                if (first) first->set_value(CreateValue(kTypeEndOfMibView, nullptr));
                break;
            case Fault::kOtherObjectSet:
                if (first) first->set_oid(Oid("1.3.6.1.2.1.1.5.0"));
                break;
            case Fault::kGetTypedSet:
                pdu->set_type(kPduGet);
                break;
            default:
                break;
        }
    }

    DataGramSocket* socket_ = nullptr;
    std::vector<int> versions_;
    std::atomic<DataGramSocket*> also_from_{nullptr};
    int request_version_ = kSnmpV1;
    int delay_ms_ = 0;
    bool garbage_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<Fault> fault_{Fault::kNone};
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::map<OidKey, Served> mib_;
    std::vector<std::string> sets_;
    std::string write_community_ = "secret-write";
    std::string read_community_;
    std::string last_community_;
};

}  // namespace kelv::pm::snmptest
