/*
 * Turns a host's free-form name into a HostId by lower-casing it and searching it for each table
 * text in turn. The table's order, not the enum's numbers, settles a name that contains several of
 * the texts.
 */
#include "framework/HostIdentity.h"

#include <array>
#include <string>

namespace
{
// The text must be lower case, since it is compared with an already lowered name; a capital letter
// here would never match.
struct KnownHost
{
  std::string_view substring;
  HostId id;
};

// Order matters: "wavelab elements" before "wavelab", and "live" before
// every later entry that contains it.
constexpr std::array<KnownHost, 45> kKnownHosts{{
    {"reaper", HostId::Reaper},
    {"protools", HostId::ProTools},
    {"cubase", HostId::Cubase},
    {"nuendo", HostId::Nuendo},
    {"cakewalk", HostId::Cakewalk},
    {"vegas", HostId::Vegas},
    {"fruity", HostId::Fruity},
    {"samplitude", HostId::Samplitude},
    {"live", HostId::Live},
    {"tracktion", HostId::Tracktion},
    {"ntracks", HostId::NTracks},
    {"melodyne", HostId::Melodyne},
    {"vstmanlib", HostId::VstManLib},
    {"aulab", HostId::AuLab},
    {"forte", HostId::Forte},
    {"chainer", HostId::Chainer},
    {"audition", HostId::Audition},
    {"orion", HostId::Orion},
    {"bias", HostId::Bias},
    {"sawstudio", HostId::SawStudio},
    {"logic", HostId::Logic},
    {"garageband", HostId::GarageBand},
    {"digital", HostId::Digital},
    {"audiomulch", HostId::AudioMulch},
    {"presonus", HostId::PreSonus},
    {"vst3plugintesthost", HostId::Vst3PluginTestHost},
    {"ardour", HostId::Ardour},
    {"renoise", HostId::Renoise},
    {"openmpt", HostId::OpenMpt},
    {"wavelab elements", HostId::WaveLabElements},
    {"wavelab", HostId::WaveLab},
    {"twistedwave", HostId::TwistedWave},
    {"bitwig studio", HostId::BitwigStudio},
    {"reason", HostId::Reason},
    {"gwvst", HostId::GwVst},
    {"waveform", HostId::Waveform},
    {"audacity", HostId::Audacity},
    {"acoustica", HostId::Acoustica},
    {"plugindoctor", HostId::PluginDoctor},
    {"izotope rx", HostId::IzotopeRx},
    {"savihost", HostId::SaviHost},
    {"blue cat's vst host", HostId::BlueCatVstHost},
    {"mixbus", HostId::Mixbus},
    {"standalone", HostId::Standalone},
    {"www", HostId::Www},
}};
} // namespace

HostId IdentifyHost(std::string_view name)
{
  // A text that starts before the 255th character but ends after it is not found.
  std::string lower(name.substr(0, 255));
  for (char& c : lower)
  {
    // Just A to Z change, whatever the locale, so the bytes of multi-byte characters pass through
    // intact.
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  for (const KnownHost& host : kKnownHosts)
  {
    // A match may sit anywhere in the name: "Forte Live" gives Live, because "live" stands earlier
    // in the table than "forte".
    if (lower.find(host.substring) != std::string::npos)
      return host.id;
  }
  // An empty name ends here too. Unknown is 0, not the -1 of NotIdentified, so SetHost counts such
  // a host as settled.
  return HostId::Unknown;
}
