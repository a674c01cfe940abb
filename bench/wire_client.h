// The benchmarks' own MySQL client over one TCP connection: it logs in without a
// password (the servers the benchmarks start accept any user) and reads text results
// packet by packet through a buffer of its own, timing the first and the last row and
// hashing the rows' bytes, so that two servers' answers can be compared exactly and a
// result's first row is seen the moment it arrives.
// Thread-safety: one thread uses a WireClient.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "internal/netconn/netconn.h"
#include "server/conn.h"
#include "server/packet.h"

namespace dravo::bench {

// What one result looked like from the client's side.
struct ResultStats {
  double first_row_seconds = 0;  // from sending the query to the first row packet
  double last_row_seconds = 0;   // from sending the query to the final EOF
  int64_t rows = 0;
  uint64_t checksum = 0;  // FNV-1a over the rows (as RowText gives them) in order
};

// A text-protocol row as text: its fields separated by tabs, NULL as \N. A field of
// digits with a decimal point loses the zeros at the end of its fraction: MariaDB writes
// a double with the places a function gave it (ROUND(x, 3) as 1.500), MySQL's way, which
// this server follows, writes the shortest form (1.5), and both are the same value.
inline std::string RowText(std::span<const uint8_t> p) {
  std::string out;
  size_t i = 0;
  while (i < p.size()) {
    if (i > 0) out += '\t';
    uint64_t n = p[i++];
    if (n == 0xFB) {
      out += "\\N";
      continue;
    }
    int extra = n == 0xFC ? 2 : n == 0xFD ? 3 : n == 0xFE ? 8 : 0;
    if (extra > 0) {
      n = 0;
      for (int k = 0; k < extra && i < p.size(); ++k) n |= uint64_t{p[i++]} << (8 * k);
    }
    n = std::min<uint64_t>(n, p.size() - i);
    std::string field(p.begin() + static_cast<std::ptrdiff_t>(i),
                      p.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
    bool decimal = field.find('.') != std::string::npos &&
                   field.find_first_not_of("0123456789.-") == std::string::npos;
    if (decimal) {
      field.erase(field.find_last_not_of('0') + 1);
      if (field.back() == '.') field.pop_back();
    }
    out += field;
  }
  return out;
}

class WireClient {
 public:
  // Connects to 127.0.0.1:`port` as user "bench", with `db` as the start database
  // when it is not empty; `error` tells why when that fails.
  explicit WireClient(const std::string& port, const std::string& db = "") {
    auto c = netconn::Dial(Context::Background(), "tcp", "127.0.0.1:" + port);
    if (!c.ok()) {
      error = c.status().ToString();
      return;
    }
    conn_ = *c;
    if (!Read()) {
      error = "no greeting";
      return;
    }
    std::vector<uint8_t> resp;
    uint32_t caps =
        server::kClientProtocol41 | server::kClientSecureConnection | server::kClientLongPassword;
    if (!db.empty()) caps |= server::kClientConnectWithDB;
    server::PutUint32(resp, caps);
    server::PutUint32(resp, 1 << 24);
    resp.push_back(33);  // utf8_general_ci
    resp.insert(resp.end(), 23, 0);
    for (char ch : std::string("bench")) resp.push_back(static_cast<uint8_t>(ch));
    resp.push_back(0);
    resp.push_back(0);  // no auth response
    if (!db.empty()) {
      resp.insert(resp.end(), db.begin(), db.end());
      resp.push_back(0);
    }
    Write(resp, 1);
    if (!Read() || packet_.empty() || packet_[0] != server::kOkHeader) {
      error = "login refused";
    }
  }

  // Runs a statement that answers with OK; false (and `error`) otherwise.
  bool Execute(const std::string& sql) {
    SendQuery(sql);
    if (!Read()) return Fail("connection lost");
    if (packet_.empty() || packet_[0] != server::kOkHeader) return Fail(ErrorText(sql));
    return true;
  }

  // Sends `sql` and reads its whole text result (with `checksums`, each row's text into
  // `keep` when it is given); false (and `error`) when the server answers with an error or the
  // connection breaks.
  bool Query(const std::string& sql, ResultStats* stats, std::vector<std::string>* keep = nullptr) {
    *stats = ResultStats{};
    auto t0 = std::chrono::steady_clock::now();
    SendQuery(sql);
    int eofs = 0;
    uint64_t hash = 14695981039346656037ULL;
    while (eofs < 2) {
      if (!Read()) return Fail("connection lost");
      if (packet_.empty() || packet_[0] == server::kErrHeader) return Fail(ErrorText(sql));
      if (packet_[0] == server::kEOFHeader && packet_.size() < 9) {
        ++eofs;
        continue;
      }
      if (eofs == 1) {
        if (stats->rows++ == 0) stats->first_row_seconds = SecondsSince(t0);
        if (!checksums) continue;
        std::string row = RowText(packet_);
        for (char b : row) hash = (hash ^ static_cast<uint8_t>(b)) * 1099511628211ULL;
        hash = (hash ^ 0xFF) * 1099511628211ULL;  // row boundary
        if (keep != nullptr) keep->push_back(std::move(row));
      }
    }
    stats->last_row_seconds = SecondsSince(t0);
    stats->checksum = hash;
    return true;
  }

  std::string error;
  // Whether Query hashes the rows (which costs the client, not the server, some time).
  bool checksums = true;

 private:
  static double SecondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  bool Fail(std::string why) {
    error = std::move(why);
    return false;
  }
  std::string ErrorText(const std::string& sql) const {
    std::string text = "error for \"" + sql + "\"";
    if (packet_.size() > 9 && packet_[0] == server::kErrHeader) {
      text += ": " + std::string(packet_.begin() + 9, packet_.end());
    }
    return text;
  }
  void SendQuery(const std::string& sql) {
    std::vector<uint8_t> cmd = {server::kComQuery};
    cmd.insert(cmd.end(), sql.begin(), sql.end());
    Write(cmd, 0);
  }
  // The next packet into packet_ (packets of 16 MiB and more are not needed here).
  bool Read() {
    uint8_t h[4];
    if (!Full(h)) return false;
    packet_.resize(h[0] | (size_t{h[1]} << 8) | (size_t{h[2]} << 16));
    return Full(packet_);
  }
  void Write(const std::vector<uint8_t>& payload, uint8_t seq) {
    std::vector<uint8_t> b = {static_cast<uint8_t>(payload.size()),
                              static_cast<uint8_t>(payload.size() >> 8),
                              static_cast<uint8_t>(payload.size() >> 16), seq};
    b.insert(b.end(), payload.begin(), payload.end());
    conn_->Write(b).err.IgnoreError();
  }
  // Fills `out` from the buffer, reading the socket in large pieces: one system call
  // per row would make the client, not the server, the slow side of a large result.
  bool Full(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
      if (pos_ == end_) {
        auto r = conn_->Read(buf_);
        if (r.n == 0) return false;
        pos_ = 0;
        end_ = r.n;
      }
      size_t n = std::min(out.size() - done, end_ - pos_);
      std::copy_n(buf_.begin() + static_cast<std::ptrdiff_t>(pos_), n,
                  out.begin() + static_cast<std::ptrdiff_t>(done));
      pos_ += n;
      done += n;
    }
    return true;
  }

  netconn::ConnPtr conn_;
  std::vector<uint8_t> packet_;
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(1 << 16);
  size_t pos_ = 0, end_ = 0;
};

}  // namespace dravo::bench
