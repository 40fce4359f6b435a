// Prints every text the core shows for a grid of designs and typed entries:
// the nine result texts (or the error) of each filter over many frequencies
// and capacitors, and each typed text as the window stores it and writes it
// back. Built for two machines and run on both, the outputs must be the same
// byte for byte (scripts/test-arm64.sh compares the arm64 build under qemu
// with the native one).
//
//   result_texts [directory of typed texts, one per file, the first byte
//                 choosing the separator as the reader's fuzz seeds do]
//
// Every number is made from text by the program's own reader, so no libm
// function of either machine comes between the two runs.

#include "core/circuit/CoefTable.h"
#include "core/circuit/StageCalc.h"
#include "core/number/FloatError.h"
#include "core/number/NumberFormat.h"
#include "core/number/NumberInput.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kSeparators[] = {".", ",", "\xD9\xAB", ""};

void Print(const std::string &line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// A typed entry as the window takes it: the stored double, the error it
// raises, or the rejection.
std::string Entry(std::string_view text, std::string_view separator,
                  std::optional<double> *stored = nullptr) {
  try {
    const auto value = vimo::ReadEntryText(text, separator);
    if (stored)
      *stored = value;
    if (!value)
      return vimo::kInvalidFloatMessage;
    return vimo::FormatGeneral(*value, separator) + " | " + vimo::FormatFixed3(*value, separator);
  } catch (const vimo::FloatError &e) {
    return e.what();
  }
}

// Number texts with up to 20 significant digits and exponents over the
// whole double range and beyond, from a generator whose sequence the
// standard fixes.
std::vector<std::string> NumberTexts(std::mt19937_64 &rng, std::size_t count) {
  std::vector<std::string> texts = {
      "1", "10", "0.5", "100", "2.2", "4.7", "22", "47", "0.001", "1e-10", "1e10", "1e300", "-10",
      "0", "5e-324", "7.2e-307", "2.8e-306", "1.7976931348623157e308", "20",
      // only the x87 format reads these two right
      "9007199254740993.0000000001", "1.00000000000000011102230256251565404236316680908203125"};
  while (texts.size() < count) {
    const unsigned digits = 1 + static_cast<unsigned>(rng() % 20);
    std::string t = rng() % 10 == 0 ? "-" : "";
    for (unsigned i = 0; i < digits; ++i) {
      if (i == 1)
        t += '.';
      t += static_cast<char>('0' + (i == 0 ? 1 + rng() % 9 : rng() % 10));
    }
    const int exponent = static_cast<int>(rng() % 25) - 12;
    t += 'e' + std::to_string(rng() % 12 == 0 ? exponent * 27 : exponent);
    texts.push_back(t);
  }
  return texts;
}

} // namespace

int main(int argc, char **argv) {
  std::mt19937_64 rng(11);

  // Every filter over a grid of frequencies and capacitors; every stage's
  // capacitor its own value, so that stages differ.
  const std::vector<std::string> freqs = NumberTexts(rng, 60);
  const std::vector<std::string> caps = NumberTexts(rng, 40);
  long designs = 0;
  for (int type = 0; type < vimo::kFilterTypeCount; ++type)
    for (int order = 0; order < vimo::kOrderCount; ++order)
      for (std::size_t f = 0; f < freqs.size(); ++f)
        for (std::size_t c = 0; c < caps.size(); ++c) {
          vimo::DesignState state;
          const std::string *capTexts[] = {&caps[c], &caps[(c + 7) % caps.size()],
                                           &caps[(c + 19) % caps.size()]};
          const std::string_view sep = kSeparators[(f + c) % 2];
          std::string line = std::to_string(type) + " " + std::to_string(order) + " " + freqs[f];
          std::optional<double> v;
          Entry(freqs[f], ".", &v);
          state.Freq = v.value_or(10.0);
          for (std::size_t s = 0; s < 3; ++s) {
            Entry(*capTexts[s], ".", &v);
            state.Cap[s] = v.value_or(1.0);
            line += " " + *capTexts[s];
          }
          line += " :";
          try {
            for (const std::string &t : vimo::CalcStages(state, type, order, sep))
              line += " [" + t + "]";
          } catch (const vimo::FloatError &e) {
            line += std::string(" ") + e.what();
          }
          Print(line);
          ++designs;
        }

  // Typed texts: generated ones, and every file of the directory given.
  long entries = 0;
  for (const std::string &t : NumberTexts(rng, 20000)) {
    Print("entry " + t + " : " + Entry(t, "."));
    ++entries;
  }
  if (argc > 1) {
    std::set<std::filesystem::path> files;
    for (const auto &e : std::filesystem::directory_iterator(argv[1]))
      files.insert(e.path());
    for (const auto &path : files) {
      std::ifstream in(path, std::ios::binary);
      const std::string data((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      if (data.empty())
        continue;
      const std::string_view sep = kSeparators[static_cast<unsigned char>(data[0]) % 4];
      Print("file " + path.filename().string() + " : " +
            Entry(std::string_view(data).substr(1), sep));
      ++entries;
    }
  }
  std::fprintf(stderr, "result_texts: %ld designs, %ld typed texts\n", designs, entries);
  return 0;
}
