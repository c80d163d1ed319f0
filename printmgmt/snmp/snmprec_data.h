// Data for snmpsim in the tests that serve a printer of their own: a free loopback port
// for the agent, and data files made from a fixture's rows with rows of the test's own.
// POSIX sockets: for tests that do not include the Windows socket stand-in.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::pm::snmptest {

// A loopback UDP port free at the moment of asking, for an agent to take.
inline uint16_t FreeLoopbackUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// An snmprec data file's rows (`OID|type|value`) keyed by their numeric OID, so that
// they come out in the OID order snmpsim wants.
using SnmprecRows = std::map<std::vector<uint32_t>, std::string>;

inline std::vector<uint32_t> OidKey(const std::string& oid) {
    std::vector<uint32_t> key;
    std::stringstream in(oid);
    for (std::string part; std::getline(in, part, '.');) key.push_back(static_cast<uint32_t>(std::stoul(part)));
    return key;
}

// The rows of a data file but those under the prefixes given.
inline SnmprecRows ReadSnmprec(const std::string& path, const std::vector<std::string>& left_out) {
    std::ifstream in(path);
    SnmprecRows rows;
    for (std::string line; std::getline(in, line);) {
        bool out = false;
        for (const std::string& prefix : left_out) out = out || line.rfind(prefix, 0) == 0;
        const size_t bar = line.find('|');
        if (!out && bar != std::string::npos) rows[OidKey(line.substr(0, bar))] = line;
    }
    return rows;
}

// The rows with `own` rows added or put in place of theirs, as a data file's text.
inline std::string SnmprecText(SnmprecRows rows, const std::vector<std::string>& own) {
    for (const std::string& line : own) rows[OidKey(line.substr(0, line.find('|')))] = line;
    std::string out;
    for (const auto& [key, line] : rows) out += line + "\n";
    return out;
}

}  // namespace kelv::pm::snmptest
