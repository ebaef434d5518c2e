// Writes the sample documents shipped in examples/: a landscape in the text
// format and an abstract composition in the binary format.
//
// Both are composed in output coordinates — u across 0..1024, v down
// 0..768, the picture as the default render shows it — and turned into
// document coordinates on the way out. The render pass turns the 768 × 1024
// canvas a quarter turn onto the output, so output (u, v) is canvas
// (v, 1024 − u), and the document stores canvas y as 1023 − y: document
// (x, y) = (v, u − 1).
//
// Everything random comes from one fixed-seed generator of our own, so the
// files are the same on every machine and the committed copies can be
// checked against a fresh run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// SplitMix64: small, fast, and the same everywhere (the standard library's
// distributions are not).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform(double lo, double hi) { return lo + (hi - lo) * double(Next() >> 11) / 9007199254740992.0; }
  int Int(int lo, int hi) { return lo + int(Next() % uint64_t(hi - lo + 1)); }

 private:
  uint64_t state_;
};

struct Color {
  int r, g, b;
};

Color Mix(Color a, Color b, double t) {
  return {int(std::lround(a.r + (b.r - a.r) * t)), int(std::lround(a.g + (b.g - a.g) * t)),
          int(std::lround(a.b + (b.b - a.b) * t))};
}

Color Vary(Random& rng, Color c, int amount) {
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  return {clamp(c.r + rng.Int(-amount, amount)), clamp(c.g + rng.Int(-amount, amount)),
          clamp(c.b + rng.Int(-amount, amount))};
}

struct Point {
  double u, v;
};

// A painting as the commands both formats share; undo and redo exist only in
// the binary format and are left out of text documents.
class Painting {
 public:
  enum Op { color, diameter, opacity, start, point, steps, dry, undo, redo };
  struct Command {
    Op op;
    double a = 0, b = 0;
    int r = 0, g = 0, bl = 0;
  };

  void Brush(Color c, double d, double o) {
    commands_.push_back({color, 0, 0, c.r, c.g, c.b});
    commands_.push_back({diameter, d});
    commands_.push_back({opacity, o});
  }
  void Stroke(const std::vector<Point>& points) {
    if (points.empty()) return;
    commands_.push_back({start, points[0].u, points[0].v});
    for (size_t i = 1; i < points.size(); ++i) commands_.push_back({point, points[i].u, points[i].v});
    ++strokes_;
  }
  void Steps(int n) { commands_.push_back({steps, double(n)}); }
  // n dryings of one level each; 255 take a fully wet canvas back to dry.
  void Dry(int n = 1) {
    for (int i = 0; i < n; ++i) commands_.push_back({dry});
  }
  void Undo() { commands_.push_back({undo}); }
  void Redo() { commands_.push_back({redo}); }

  int StrokeCount() const { return strokes_; }
  const std::vector<Command>& Commands() const { return commands_; }

 private:
  std::vector<Command> commands_;
  int strokes_ = 0;
};

double DocX(const Point& p) { return p.v; }
double DocY(const Point& p) { return p.u - 1.0; }

std::string TextDocument(const Painting& painting) {
  std::string out;
  char line[96];
  for (const auto& c : painting.Commands()) {
    const Point p{c.a, c.b};
    switch (c.op) {
      case Painting::color: std::snprintf(line, sizeof line, "c %d %d %d\n", c.r, c.g, c.bl); break;
      case Painting::diameter: std::snprintf(line, sizeof line, "d %.1f\n", c.a); break;
      case Painting::opacity: std::snprintf(line, sizeof line, "o %.2f\n", c.a); break;
      case Painting::start: std::snprintf(line, sizeof line, "f %.2f %.2f\n", DocX(p), DocY(p)); break;
      case Painting::point: std::snprintf(line, sizeof line, "p %.2f %.2f\n", DocX(p), DocY(p)); break;
      case Painting::steps: std::snprintf(line, sizeof line, "s %d\n", int(c.a)); break;
      case Painting::dry: std::snprintf(line, sizeof line, "w\n"); break;
      case Painting::undo:
      case Painting::redo: line[0] = '\0'; break;
    }
    out += line;
  }
  return out;
}

void PutFloat(std::string& out, double v) {
  const float f = float(v);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  for (int i = 0; i < 4; ++i) out += char((bits >> (8 * i)) & 0xFF);  // little-endian
}

std::string BinaryDocument(const Painting& painting) {
  std::string out = "BUAD";
  for (const auto& c : painting.Commands()) {
    const Point p{c.a, c.b};
    switch (c.op) {
      case Painting::color:
        out += char(1);
        out += char(c.r);
        out += char(c.g);
        out += char(c.bl);
        break;
      case Painting::diameter: out += char(2); PutFloat(out, c.a); break;
      case Painting::opacity: out += char(3); PutFloat(out, c.a); break;
      case Painting::start: out += char(4); PutFloat(out, DocX(p)); PutFloat(out, DocY(p)); break;
      case Painting::point: out += char(5); PutFloat(out, DocX(p)); PutFloat(out, DocY(p)); break;
      case Painting::steps: out.append(size_t(c.a), char(0)); break;  // one simulate record per step
      case Painting::dry: out += char(6); break;
      case Painting::undo: out += char(7); break;
      case Painting::redo: out += char(8); break;
    }
  }
  return out;
}

// A stroke along a horizontal band, wobbling gently.
std::vector<Point> Sweep(Random& rng, double u0, double u1, double v, double wobble, double stepU) {
  std::vector<Point> pts;
  const double phase = rng.Uniform(0, 2 * kPi);
  const double dir = u1 >= u0 ? 1.0 : -1.0;
  for (double u = u0; dir * (u1 - u) >= 0; u += dir * stepU)
    pts.push_back({u, v + wobble * std::sin(u / 90.0 + phase) + rng.Uniform(-2, 2)});
  return pts;
}

// A circle (or a spiral when r1 differs from r0), in n points.
std::vector<Point> Circle(Point c, double r0, double r1, double turns, int n, double a0) {
  std::vector<Point> pts;
  for (int i = 0; i <= n; ++i) {
    const double t = double(i) / n;
    const double a = a0 + turns * 2 * kPi * t, r = r0 + (r1 - r0) * t;
    pts.push_back({c.u + r * std::cos(a), c.v + r * std::sin(a)});
  }
  return pts;
}

// The points of a polyline, with points added so that no step is longer
// than maxStep. The brush walks a step shorter than its own diameter
// straight; a longer one takes a curve, which at a stroke's first point only
// loops back to the start, so small brushes need dense points.
std::vector<Point> Dense(const std::vector<Point>& points, double maxStep) {
  std::vector<Point> out;
  for (size_t i = 0; i < points.size(); ++i) {
    if (i > 0) {
      const Point a = points[i - 1], b = points[i];
      const int parts = int(std::ceil(std::hypot(b.u - a.u, b.v - a.v) / maxStep));
      for (int k = 1; k < parts; ++k)
        out.push_back({a.u + (b.u - a.u) * k / parts, a.v + (b.v - a.v) * k / parts});
    }
    out.push_back(points[i]);
  }
  return out;
}

// The mountains' outline: peaks with straight flanks, cut off at the valley.
double RidgeHeight(double u) {
  constexpr double peaks[][2] = {{60, 262}, {200, 222}, {350, 270}, {520, 230},
                                 {690, 276}, {850, 212}, {1000, 256}};
  double v = 370;
  for (const auto& peak : peaks) v = std::min(v, peak[1] + 0.8 * std::abs(u - peak[0]));
  return v + 4 * std::sin(u / 9.0);
}

double HillLine(double u) { return 420 + 28 * std::sin(u / 150.0 + 0.4) + 10 * std::sin(u / 47.0); }

// The wet map keeps a stroke's path wet until it is dried, and wet paint
// creeps over every wet cell, so each part of the picture is left to creep a
// little and then dried fully before the next part goes on top.
constexpr int kDryFully = 255;

Painting Landscape() {
  Random rng(20240611);
  Painting p;

  // Sky: broad bands from deep blue to a warm haze at the horizon.
  const Color skyTop{38, 76, 158}, skyLow{247, 204, 160};
  for (int band = 0; band < 17; ++band) {
    const double v = 6 + band * 22.0;
    const Color c = Vary(rng, Mix(skyTop, skyLow, std::pow(band / 16.0, 1.3)), 6);
    p.Brush(c, rng.Uniform(60, 80), rng.Uniform(0.55, 0.75));
    p.Stroke(band % 2 ? Sweep(rng, 1050, -30, v, 6, 64) : Sweep(rng, -30, 1050, v, 6, 64));
    p.Steps(1);
  }
  p.Steps(3);
  p.Dry(kDryFully);

  // The sun, low on the right, with a glow around it.
  const Point sun{780, 230};
  p.Brush({255, 222, 150}, 60, 0.3);
  p.Stroke(Circle(sun, 56, 56, 1.1, 28, 0));
  p.Steps(2);
  for (int ring = 0; ring < 4; ++ring) {
    p.Brush(Mix({255, 246, 210}, {255, 196, 90}, ring / 3.0), 30 - ring * 4, 0.85);
    p.Stroke(Circle(sun, 32 - ring * 8, 28 - ring * 8, 1.3, 24, ring * 1.1));
  }
  p.Steps(2);

  // Clouds: soft, thin strokes drifting across the sky.
  for (int cloud = 0; cloud < 9; ++cloud) {
    const double u = rng.Uniform(40, 900), v = rng.Uniform(40, 170);
    const double len = rng.Uniform(90, 200);
    p.Brush(Vary(rng, {252, 246, 240}, 4), rng.Uniform(20, 40), rng.Uniform(0.3, 0.5));
    p.Stroke(Sweep(rng, u, u + len, v, 5, 26));
    p.Steps(1);
  }
  p.Steps(2);
  p.Dry(kDryFully);

  // Far mountains: strokes along the ridge line, bluer and paler below.
  for (int level = 0; level < 9; ++level) {
    const Color c = Vary(rng, Mix({104, 96, 140}, {150, 146, 176}, level / 8.0), 8);
    p.Brush(c, rng.Uniform(26, 34), rng.Uniform(0.75, 0.9));
    std::vector<Point> pts;
    for (double u = -20; u <= 1044; u += 12)
      pts.push_back({u, std::min(470.0, RidgeHeight(u) + 12 + level * 24)});
    if (level % 2) std::reverse(pts.begin(), pts.end());
    p.Stroke(pts);
    p.Steps(1);
  }
  p.Steps(1);
  // Snow on the highest peaks, down both flanks.
  constexpr double snowyPeaks[][2] = {{200, 222}, {520, 230}, {850, 212}};
  for (const auto& peak : snowyPeaks) {
    for (int side = -1; side <= 1; side += 2)
      for (int streak = 0; streak < 3; ++streak) {
        const double reach = rng.Uniform(22, 40);
        const Point top{peak[0] + side * streak * 5.0, peak[1] + 12 + streak * 5.0};
        const Point end{top.u + side * reach, top.v + 0.8 * reach + rng.Uniform(-3, 6)};
        p.Brush(Vary(rng, {240, 240, 250}, 5), rng.Uniform(7, 10), 0.8);
        p.Stroke(Dense({top, end}, 5));
      }
  }
  p.Steps(1);
  p.Dry(kDryFully);

  // Rolling hills in greens, from the horizon to the bottom edge.
  for (int row = 0; row < 22; ++row) {
    const double t = row / 21.0;
    const double base = HillLine(0) + t * 360;
    const Color c = Vary(rng, Mix({128, 160, 92}, {46, 98, 42}, t), 14);
    p.Brush(c, rng.Uniform(50, 70), rng.Uniform(0.65, 0.85));
    std::vector<Point> pts;
    const double phase = rng.Uniform(0, 2 * kPi);
    for (double u = -30; u <= 1060; u += 55)
      pts.push_back({u, std::max(HillLine(u) + 10, base + 24 * std::sin(u / 130.0 + phase))});
    if (row % 2) std::reverse(pts.begin(), pts.end());
    p.Stroke(pts);
    p.Steps(1);
  }
  p.Steps(2);
  p.Dry(kDryFully);

  // A lake in the valley, with glints of the sky.
  for (int row = 0; row < 8; ++row) {
    const double v = 490 + row * 9.0;
    const double half = 150 - std::abs(row - 3.5) * 26;
    p.Brush(Vary(rng, Mix({70, 110, 170}, {120, 160, 200}, row / 7.0), 8), rng.Uniform(14, 22), 0.85);
    p.Stroke(Sweep(rng, 430 - half, 430 + half, v, 2, 30));
  }
  p.Steps(2);
  for (int glint = 0; glint < 10; ++glint) {
    const double u = rng.Uniform(350, 510), v = rng.Uniform(494, 540);
    p.Brush({246, 222, 186}, rng.Uniform(5, 8), 0.8);
    p.Stroke(Dense({{u, v}, {u + rng.Uniform(10, 24), v}}, 4));
  }
  p.Steps(1);
  p.Dry(kDryFully);

  // Trees on the hills: a trunk and a crown of dabbed circles.
  for (int tree = 0; tree < 18; ++tree) {
    const double u = rng.Uniform(30, 1000);
    if (u > 250 && u < 610) continue;  // keep the lake clear
    const double ground = HillLine(u) + rng.Uniform(60, 200);
    const double height = 36 + (ground - 420) * 0.3;
    p.Brush(Vary(rng, {92, 62, 38}, 10), rng.Uniform(6, 10), 0.9);
    p.Stroke(Dense({{u, ground}, {u + rng.Uniform(-2, 2), ground - height * 0.5}, {u, ground - height}}, 5));
    const Color leaf = Vary(rng, {34, 84, 40}, 14);
    for (int blob = 0; blob < 3; ++blob) {
      p.Brush(Vary(rng, leaf, 10), height * rng.Uniform(0.22, 0.32), 0.85);
      const Point c{u + rng.Uniform(-8, 8), ground - height - rng.Uniform(0, 14)};
      p.Stroke(Circle(c, height * 0.16, height * 0.05, 1.4, 10, rng.Uniform(0, 2 * kPi)));
    }
    p.Steps(1);
  }
  p.Dry(kDryFully);

  // Foreground grass: short upward flicks.
  for (int blade = 0; blade < 110; ++blade) {
    const double u = rng.Uniform(-10, 1030), v = rng.Uniform(640, 770);
    const double lean = rng.Uniform(-14, 14), tall = rng.Uniform(18, 44);
    p.Brush(Vary(rng, {74, 132, 52}, 26), rng.Uniform(5, 9), rng.Uniform(0.5, 0.9));
    p.Stroke(Dense({{u, v}, {u + lean * 0.4, v - tall * 0.5}, {u + lean, v - tall}}, 4));
    if (blade % 20 == 19) p.Steps(1);
  }

  // Flowers: dots of colour in the grass.
  const Color petals[] = {{214, 52, 48}, {246, 206, 64}, {250, 246, 240}, {176, 92, 176}};
  for (int flower = 0; flower < 60; ++flower) {
    const double u = rng.Uniform(0, 1024), v = rng.Uniform(600, 760);
    p.Brush(Vary(rng, petals[flower % 4], 12), rng.Uniform(6, 12), 0.9);
    p.Stroke({{u, v}, {u + 1.5, v + 1}});
  }
  p.Steps(1);
  return p;
}

Painting Abstract() {
  Random rng(77031);
  Painting p;

  // A warm wash over the whole picture.
  for (int band = 0; band < 17; ++band) {
    const double v = 4 + band * 48.0;
    p.Brush(Vary(rng, Mix({238, 222, 196}, {214, 180, 160}, band / 16.0), 8), 80, 0.55);
    p.Stroke(Sweep(rng, band % 2 ? 1050 : -30, band % 2 ? -30 : 1050, v, 14, 70));
    p.Steps(1);
  }
  p.Steps(3);
  p.Dry(kDryFully);

  // Big sweeping arcs in bold colours.
  const Color bold[] = {{200, 40, 50}, {30, 70, 150}, {240, 170, 30}, {20, 120, 110}, {60, 30, 80}};
  for (int arc = 0; arc < 14; ++arc) {
    const Point c{rng.Uniform(100, 924), rng.Uniform(100, 668)};
    const double r = rng.Uniform(80, 260);
    const double a0 = rng.Uniform(0, 2 * kPi);
    p.Brush(Vary(rng, bold[arc % 5], 16), rng.Uniform(20, 56), rng.Uniform(0.6, 0.9));
    p.Stroke(Circle(c, r, r * rng.Uniform(0.8, 1.2), rng.Uniform(0.3, 0.7), 24, a0));
    p.Steps(2);
    if (arc == 6) {
      // A stroke taken back and brought back again, then one taken back for good.
      p.Undo();
      p.Redo();
      p.Brush({0, 0, 0}, 70, 1.0);
      p.Stroke({{100, 700}, {900, 80}});
      p.Undo();
    }
  }
  p.Steps(2);
  p.Dry(kDryFully);

  // Rings and spirals.
  for (int ring = 0; ring < 18; ++ring) {
    const Point c{rng.Uniform(80, 944), rng.Uniform(80, 688)};
    const double r = rng.Uniform(20, 70);
    p.Brush(Vary(rng, bold[(ring + 2) % 5], 30), rng.Uniform(8, 18), rng.Uniform(0.7, 1.0));
    p.Stroke(Circle(c, r, ring % 3 ? r : r * 0.2, ring % 3 ? 1.05 : 2.5, ring % 3 ? 20 : 40,
                    rng.Uniform(0, 2 * kPi)));
    p.Steps(2);
  }
  p.Steps(2);
  p.Dry(60);

  // Straight bars, like tape across the picture.
  for (int bar = 0; bar < 10; ++bar) {
    const double u = rng.Uniform(0, 1024), v = rng.Uniform(0, 768);
    const double a = rng.Uniform(0, kPi), len = rng.Uniform(120, 360);
    p.Brush(Vary(rng, {250, 248, 240}, 6), rng.Uniform(10, 26), 0.85);
    p.Stroke(Dense({{u, v}, {u + len * std::cos(a), v + len * std::sin(a)}}, 8));
    p.Steps(1);
  }
  p.Dry(kDryFully);

  // Confetti: many small dots.
  for (int dot = 0; dot < 200; ++dot) {
    const double u = rng.Uniform(10, 1014), v = rng.Uniform(10, 758);
    p.Brush(Vary(rng, bold[dot % 5], 40), rng.Uniform(5, 12), rng.Uniform(0.6, 1.0));
    p.Stroke({{u, v}, {u + rng.Uniform(-3, 3), v + rng.Uniform(-3, 3)}});
    if (dot % 20 == 19) p.Steps(1);
  }
  p.Steps(3);
  return p;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-examples OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const Painting landscape = Landscape(), abstract = Abstract();
  if (!WriteFile(dir + "/landscape.daubtxt", TextDocument(landscape)) ||
      !WriteFile(dir + "/abstract.daub", BinaryDocument(abstract)))
    return 1;
  std::printf("landscape.daubtxt: %d strokes; abstract.daub: %d strokes\n", landscape.StrokeCount(),
              abstract.StrokeCount());
  return 0;
}
