// The corpus of coded-format vectors (testdata/vectors/vectors.json), read for the
// tests of the core and of the window program. The build passes the corpus's path as
// VELTRAX_VECTORS; each vector's bytes are given in hex or in a file beside the JSON.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_vectors {

struct Vector {
  std::string name;
  std::string password;  // its bytes, as the format takes them
  std::string plain;
  std::string coded;
};

inline std::string FromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) throw std::runtime_error("odd number of hex digits");
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every vector of the corpus; throws when the corpus cannot be read.
inline std::vector<Vector> LoadVectors(const std::string& path = VELTRAX_VECTORS) {
  const std::string folder = path.substr(0, path.find_last_of("/\\") + 1);
  const nlohmann::json document = nlohmann::json::parse(ReadWholeFile(path));
  const nlohmann::json& entries = document.is_object() ? document.at("vectors") : document;
  std::vector<Vector> vectors;
  for (const nlohmann::json& entry : entries) {
    auto bytes = [&](const std::string& kind) {
      if (entry.contains(kind + "_hex")) return FromHex(entry.at(kind + "_hex").get<std::string>());
      return ReadWholeFile(folder + entry.at(kind + "_file").get<std::string>());
    };
    vectors.push_back({entry.at("name").get<std::string>(),
                       FromHex(entry.at("password_hex").get<std::string>()), bytes("plain"),
                       bytes("coded")});
  }
  return vectors;
}

}  // namespace test_vectors
