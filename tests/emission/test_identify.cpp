// Element identification: synthetic spectra made from the database's lines of a known
// composition (Gaussian lines, a sloping continuum and noise, on axes with overlapping
// channels and short pieces), the rules one by one, and the measured BHVO-2 basalt spectra.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bhvo2_fixture.h"
#include "emission/bm_libsdb.h"
#include "emission/bm_libsdb_identify.h"
#include "emission/bm_libsdb_spectrum.h"
#include "spectra/bm_speccoll_csv.h"

namespace velt {
namespace {

constexpr int H = 1, N = 7, O = 8, Na = 11, Mg = 12, Al = 13, Si = 14, K = 19, Ca = 20, Ti = 22,
              Mn = 25, Fe = 26, Tc = 43;

std::string Sym(int z) { return ElementSymbols[static_cast<size_t>(z - 1)]; }

std::string Listing(const TIdentification& id, TElementVerdict v) {
    std::string s;
    for (const int z : ElementsWithVerdict(id, v)) s += Sym(z) + " ";
    return s;
}

const TElementIdentity* Find(const TIdentification& id, int z) {
    for (const TElementIdentity& e : id.Elements)
        if (e.Element == z) return &e;
    return nullptr;
}

// The evidence of an element as text, for failure messages.
std::string Evidence(const TIdentification& id, int z) {
    const TElementIdentity* e = Find(id, z);
    if (!e) return Sym(z) + " not judged";
    std::string s = Sym(z) + ": " + e->Reason + "\n";
    for (const TLineEvidence& l : e->Lines)
        s += "  " + std::to_string(l.Charge) + " " + std::to_string(l.WaveLength) + " I " +
             std::to_string(l.Intensity) +
             (l.Seen ? " seen snr " + std::to_string(l.SNR) + " shift " + std::to_string(l.Shift)
                     : "") +
             " exp " + std::to_string(l.ExpectedSNR) + (l.Owner ? " owner " + Sym(l.Owner) : "") +
             "\n";
    return s;
}

TElementVerdict VerdictOf(const TIdentification& id, int z) {
    const TElementIdentity* e = Find(id, z);
    return e ? e->Verdict : evAbsent;
}

// One channel of a synthetic spectrometer: first wavelength, step, number of layers.
struct TChannel {
    double First, Step;
    int Layers;
};

TDoubleArray Axis(const std::vector<TChannel>& channels) {
    TDoubleArray wl;
    for (const TChannel& c : channels)
        for (int i = 0; i < c.Layers; ++i) wl.push_back(c.First + c.Step * i);
    return wl;
}

// Peak signal-to-noise of the strongest line of each element and ion stage.
struct TComponentLevel {
    int Z;
    double Neutral, Ion;
};

// A spectrum of the database's lines of the given composition: each line a Gaussian of
// sigma 1.2 local steps whose height is the stage's level times the line's relative
// intensity over the stage's strongest, on a sloping continuum with unit noise. A line
// filter lets a test remove or change single lines.
using TLineFilter = std::function<double(const TOESLine&)>;  // height factor (1 = as is)
TDoubleArray Synthesize(const TLibsDB& db, const TDoubleArray& wl,
                        const std::vector<TComponentLevel>& comp, unsigned seed,
                        const TLineFilter& filter = nullptr) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    TDoubleArray spec(wl.size());
    for (size_t i = 0; i < wl.size(); ++i) spec[i] = 50.0 + 0.05 * (wl[i] - 240.0) + noise(rng);
    for (const TComponentLevel& c : comp) {
        double maxI[2] = {0, 0};
        for (const TOESLine l : db.Lines())
            if (l.Element == c.Z && l.Charge <= 1)
                maxI[l.Charge] = std::max(maxI[l.Charge], static_cast<double>(l.Intensity));
        for (const TOESLine l : db.Lines()) {
            if (l.Element != c.Z || l.Charge > 1 || maxI[l.Charge] <= 0) continue;
            const double level = l.Charge == 0 ? c.Neutral : c.Ion;
            double amp = level * l.Intensity / maxI[l.Charge];
            if (filter) amp *= filter(l);
            if (amp <= 0) continue;
            for (size_t i = 0; i < wl.size(); ++i) {
                const size_t j = i + 1 < wl.size() ? i + 1 : i - 1;
                const double sigma = 1.2 * std::abs(wl[j] - wl[i]);
                const double x = (wl[i] - l.WaveLength) / sigma;
                if (std::abs(x) < 8) spec[i] += amp * std::exp(-0.5 * x * x);
            }
        }
    }
    return spec;
}

// Three spectrometers like a LIBS instrument's: ultraviolet, violet (overlapping the
// ultraviolet by 10 nm), a short piece of another step, and the visible to near infrared.
std::vector<TChannel> LibsChannels() {
    return {{240.0, 0.05, 2100}, {335.0, 0.045, 3000}, {470.0, 0.1, 20}, {472.0, 0.2, 2150}};
}

class Identify : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(db.Load(kFactoryDbPath), 0); }
    TLibsDB db;
};

// A basalt-like composition: the eight major elements are found, nothing else is present.
TEST_F(Identify, SyntheticBasaltGivesItsElementsAndNoOthers) {
    const TDoubleArray wl = Axis(LibsChannels());
    const std::vector<TComponentLevel> comp = {{Si, 400, 150}, {Al, 300, 80},  {Fe, 600, 300},
                                               {Ca, 500, 900}, {Mg, 300, 500}, {Na, 600, 0},
                                               {Ti, 150, 300}, {K, 200, 0}};
    for (const unsigned seed : {1u, 2u, 3u}) {
        const TIdentification id = IdentifyElements(db, wl, Synthesize(db, wl, comp, seed));
        std::set<int> inside;
        for (const TComponentLevel& c : comp) {
            inside.insert(c.Z);
            EXPECT_EQ(VerdictOf(id, c.Z), evPresent)
                << " seed " << seed << "; present: " << Listing(id, evPresent) << "\n"
                << Evidence(id, c.Z);
        }
        for (const int z : ElementsWithVerdict(id, evPresent))
            EXPECT_TRUE(inside.count(z)) << " reported present, seed " << seed << "\n"
                                         << Evidence(id, z);
    }
}

// The strongest line of titanium lies on the last layer of the ultraviolet channel; the
// overlapping violet channel holds it well inside, and the element is found there.
TEST_F(Identify, LineAtTheEdgeOfAChannelIsSeenInTheOverlappingOne) {
    const TDoubleArray wl = Axis({{300.0, 0.05, 699}, {330.0, 0.045, 3000}});
    ASSERT_NEAR(wl[698], 334.9, 1e-9);  // Ti II 334.94 is within a step of the end
    const TDoubleArray spec = Synthesize(db, wl, {{Ti, 0, 400}}, 5);
    const TIdentification id = IdentifyElements(db, wl, spec);
    ASSERT_EQ(id.Segments.size(), 2u);
    const TElementIdentity* ti = Find(id, Ti);
    ASSERT_NE(ti, nullptr);
    EXPECT_EQ(ti->Verdict, evPresent) << ti->Reason;
    bool keySeen = false;
    for (const TLineEvidence& l : ti->Lines)
        if (l.Charge == 1 && std::abs(l.WaveLength - 334.94) < 0.05) keySeen = l.Seen;
    EXPECT_TRUE(keySeen);
}

// Overlapping channels are separate segments; a short piece and a change of step are not.
TEST_F(Identify, SegmentsSplitAtOverlapsAndGapsOnly) {
    const TDoubleArray wl = Axis(LibsChannels());
    const TIdentification id = IdentifyElements(db, wl, Synthesize(db, wl, {{Fe, 300, 100}}, 3));
    ASSERT_EQ(id.Segments.size(), 2u);
    EXPECT_EQ(id.Segments[0].FirstLayer, 1);
    EXPECT_EQ(id.Segments[0].LastLayer, 2100);
    EXPECT_EQ(id.Segments[1].FirstLayer, 2101);
    EXPECT_EQ(id.Segments[1].LastLayer, static_cast<int32_t>(wl.size()));
    // The detection's noise estimate of the range there, which the dense lines of the
    // coarse near-infrared channel raise a little above the true 1.
    EXPECT_NEAR(id.Segments[1].Noise, 1.0, 0.35);
    // The detection's wavelength rule splits the same axis at every change of step.
    EXPECT_GE(DetectElementsByRange(db, wl, Synthesize(db, wl, {{Fe, 300, 100}}, 3)).size(), 4u);
    // With a gap: the near infrared channel starts 50 nm on.
    const TDoubleArray gap = Axis({{240.0, 0.05, 2000}, {400.0, 0.05, 2000}});
    EXPECT_EQ(IdentifyElements(db, gap, TDoubleArray(gap.size(), 1.0)).Segments.size(), 2u);
}

// Weaker lines of an element without its strongest one are no evidence.
TEST_F(Identify, WeakLinesWithoutTheStrongestAreNoEvidence) {
    const TDoubleArray wl = Axis(LibsChannels());
    const auto noStrongest = [](const TOESLine& l) {
        // Mg I 285.21 and Mg II 279.55 / 280.27, the strongest of their stages, removed.
        const double w = l.WaveLength;
        return std::abs(w - 285.213) < 0.01 || std::abs(w - 279.553) < 0.01 ||
                       std::abs(w - 280.271) < 0.01
                   ? 0.0
                   : 1.0;
    };
    const std::vector<TComponentLevel> comp = {{Mg, 3000, 30000}};
    const TIdentification with = IdentifyElements(db, wl, Synthesize(db, wl, comp, 4));
    EXPECT_EQ(VerdictOf(with, Mg), evPresent);
    const TIdentification without =
        IdentifyElements(db, wl, Synthesize(db, wl, comp, 4, noStrongest));
    EXPECT_NE(VerdictOf(without, Mg), evPresent) << Evidence(without, Mg);
}

// Heights that contradict the relative intensities: potassium's violet doublet thirty
// times stronger than its red resonance doublet, where the database has it weaker, is not
// potassium.
TEST_F(Identify, HeightsMustAgreeWithRelativeIntensities) {
    const TDoubleArray wl = Axis(LibsChannels());
    const std::vector<TComponentLevel> comp = {{K, 400, 0}};
    const TIdentification good = IdentifyElements(db, wl, Synthesize(db, wl, comp, 6));
    EXPECT_EQ(VerdictOf(good, K), evPresent);
    const auto skewed = [](const TOESLine& l) {
        return std::abs(l.WaveLength - 404.414) < 0.01 || std::abs(l.WaveLength - 404.721) < 0.01
                   ? 30.0
                   : 1.0;
    };
    const TIdentification bad = IdentifyElements(db, wl, Synthesize(db, wl, comp, 6, skewed));
    const TElementIdentity* k = Find(bad, K);
    ASSERT_NE(k, nullptr);
    EXPECT_NE(k->Verdict, evPresent) << Evidence(bad, K);
    EXPECT_GE(k->Against, 1);
}

// A peak that two elements could explain goes to the one whose other lines confirm it:
// in a spectrum of iron alone no other element is present, although several have their
// strongest line on an iron peak.
TEST_F(Identify, SharedPeaksGoToTheConfirmedElement) {
    const TDoubleArray wl = Axis(LibsChannels());
    const TIdentification id = IdentifyElements(db, wl, Synthesize(db, wl, {{Fe, 800, 400}}, 8));
    EXPECT_EQ(VerdictOf(id, Fe), evPresent);
    EXPECT_EQ(Listing(id, evPresent), "Fe ");
    int onIronPeaks = 0;
    for (const TElementIdentity& e : id.Elements)
        if (e.Element != Fe && !e.Lines.empty() && e.Lines[0].Seen && e.Lines[0].Owner == Fe)
            ++onIronPeaks;
    EXPECT_GE(onIronPeaks, 1);
}

// Synthetic elements are judged only when asked for by name.
TEST_F(Identify, SyntheticElementsOnlyWhenAsked) {
    const TDoubleArray wl = Axis(LibsChannels());
    const TDoubleArray spec = Synthesize(db, wl, {{Tc, 500, 500}, {Fe, 300, 100}}, 9);
    const TIdentification plain = IdentifyElements(db, wl, spec);
    for (const TElementIdentity& e : plain.Elements)
        EXPECT_FALSE(IsSyntheticElement(e.Element)) << Sym(e.Element);
    TIdentifyParams ask;
    ask.Asked = {Tc};
    const TIdentification asked = IdentifyElements(db, wl, spec, {}, ask);
    EXPECT_EQ(VerdictOf(asked, Tc), evPresent);
}

TEST(IdentifyNames, SyntheticElementsAndAtmospheres) {
    struct TCase {
        int Z;
        bool Synthetic;
    };
    for (const TCase c : {TCase{43, true}, TCase{61, true}, TCase{84, true}, TCase{89, true},
                          TCase{90, false}, TCase{91, true}, TCase{92, false}, TCase{96, true},
                          TCase{83, false}, TCase{42, false}, TCase{26, false}})
        EXPECT_EQ(IsSyntheticElement(c.Z), c.Synthetic) << c.Z;
    TAtmosphere a = atVacuum;
    EXPECT_TRUE(AtmosphereOf("CO2", a));
    EXPECT_EQ(a, atCO2);
    EXPECT_TRUE(AtmosphereOf("Argon", a));
    EXPECT_EQ(a, atArgon);
    EXPECT_FALSE(AtmosphereOf("nitrogen", a));
    EXPECT_EQ(a, atArgon);
    EXPECT_EQ(AtmosphereElements(atAir), (std::vector<int32_t>{H, N, O, 18}));
    EXPECT_EQ(AtmosphereElements(atCO2), (std::vector<int32_t>{6, O}));
    EXPECT_TRUE(AtmosphereElements(atVacuum).empty());
}

// Hydrogen shows only H-alpha in a LIBS plasma: in air that line is enough, in vacuum
// hydrogen is judged like any element and H-beta is missing.
TEST_F(Identify, AtmosphereElementsAreJudgedByTheirLines) {
    const TDoubleArray wl = Axis(LibsChannels());
    const auto alphaOnly = [](const TOESLine& l) {
        return std::abs(l.WaveLength - 656.28) < 0.05 ? 1.0 : 0.0;
    };
    const TDoubleArray spec =
        Synthesize(db, wl, {{H, 200, 0}, {Fe, 300, 100}}, 10,
                   [&](const TOESLine& l) { return l.Element == H ? alphaOnly(l) : 1.0; });
    TIdentifyParams air, vacuum;
    vacuum.Atmosphere = atVacuum;
    const TIdentification inAir = IdentifyElements(db, wl, spec, {}, air);
    const TIdentification inVacuum = IdentifyElements(db, wl, spec, {}, vacuum);
    EXPECT_EQ(VerdictOf(inAir, H), evPresent);
    EXPECT_TRUE(Find(inAir, H)->Atmospheric);
    EXPECT_EQ(VerdictOf(inVacuum, H), evPossible);
    EXPECT_FALSE(Find(inVacuum, H)->Atmospheric);
}

TEST_F(Identify, PreparedCopiedAndOneShotAgree) {
    const TDoubleArray wl = Axis(LibsChannels());
    const TDoubleArray spec = Synthesize(db, wl, {{Ca, 400, 800}, {Fe, 300, 100}}, 11);
    TElementIdentifier prepared(db, wl, {});
    const TIdentification a = prepared.Identify(spec);
    prepared.Identify(TDoubleArray(wl.size(), 3.0));  // another spectrum in between
    TElementIdentifier copy(prepared);
    const TIdentification b = copy.Identify(spec);
    const TIdentification c = IdentifyElements(db, wl, spec);
    EXPECT_EQ(Listing(a, evPresent), Listing(b, evPresent));
    EXPECT_EQ(Listing(a, evPossible), Listing(c, evPossible));
    EXPECT_EQ(Listing(a, evPresent), Listing(c, evPresent));
    EXPECT_TRUE(prepared.Identify(TDoubleArray(5, 1.0)).Elements.empty()) << "wrong length";
}

// The measured BHVO-2 spectra: the major elements present, nothing synthetic, at most one
// present element that is neither in the basalt (constituents and traces) nor in air.
class BHVO2Identify : public TBhvo2SpectrumTest {};

TEST_P(BHVO2Identify, MajorsPresentNothingImplausible) {
    const auto det = DetectElementsByRange(db, csv.Wl, csv.Spectra[0], params);
    const TIdentification id = IdentifyElements(db, csv.Wl, csv.Spectra[0], params, {}, &det);
    int majors = 0;
    for (const int z : {Si, Al, Fe, Ca, Mg, Na, Ti, K})
        majors += VerdictOf(id, z) == evPresent ? 1 : 0;
    std::string why;
    for (const TElementIdentity& e : id.Elements)
        if (e.Verdict == evPresent) why += Evidence(id, e.Element);
    EXPECT_GE(majors, 7) << "present: " << Listing(id, evPresent);
    const std::set<std::string> plausible = {"Si", "Al", "Fe", "Ca", "Mg", "Na", "Ti", "K",
                                             "Mn", "P",  "O",  "Sr", "Ba", "Cr", "Ni", "V",
                                             "Zr", "Cu", "Zn", "Co", "H",  "N",  "Ar"};
    int foreign = 0;
    for (const TElementIdentity& e : id.Elements) {
        EXPECT_FALSE(IsSyntheticElement(e.Element)) << Sym(e.Element);
        if (e.Verdict == evPresent && !plausible.count(Sym(e.Element))) ++foreign;
    }
    EXPECT_LE(foreign, 1) << "present: " << Listing(id, evPresent) << "\n" << why;
    // Evidence of a present element: its strongest line seen, on its own peak.
    const TElementIdentity* fe = Find(id, Fe);
    ASSERT_NE(fe, nullptr);
    bool ownSeen = false;
    for (const TLineEvidence& l : fe->Lines) ownSeen = ownSeen || (l.Seen && l.Owner == Fe);
    EXPECT_TRUE(ownSeen);
    EXPECT_GT(fe->DetectScore, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Spectra, BHVO2Identify, Bhvo2Spectra(), Bhvo2TestName);

}  // namespace
}  // namespace velt
