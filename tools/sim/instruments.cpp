// The instrument table.
//
// Adding an instrument to the simulator: write its protocol as a Protocol
// (tools/sim/<family>_protocol.*) that reads the program's bytes from
// OnReceive and answers through the Link. It frames, checksums and encodes
// on its own: nothing of src/ is linked, so a protocol misread in the
// program cannot hide in code both sides share. Send track data as
// Traffic::kTrack so track:N faults and injected flow control find it; ask
// Link::NextFrameChecksumBad for each checksummed frame and spoil the
// checksum when it says so; call Link::SendNoiseOnce where line noise may
// fall; report every request with Link::Request and every mistake of the
// program with Link::Error. Then write an InstrumentSetup
// (<family>_options.*): its line (speed, flow control) in LineDefaults, its
// own options in TakeOption (the wire's options are taken before it sees
// them, so it must not reuse their names), its files read and its protocol
// made in Build. Last, add its row below: name, one line for the list,
// usage text of its own options, factory. The wire's tests cover the line
// for every instrument; the new family's tests cover its protocol and its
// options.
#include "sim/instruments.h"

#include "sim/ascent_options.h"
#include "sim/digifly_options.h"
#include "sim/dsx_options.h"
#include "sim/flymaster_options.h"
#include "sim/flytec_options.h"
#include "sim/garmin_options.h"
#include "sim/graviter_options.h"
#include "sim/iqbasic_options.h"
#include "sim/logit_options.h"
#include "sim/magellan_options.h"
#include "sim/mlr_options.h"
#include "sim/xctrainer_options.h"
#include "sim/mtk_options.h"

namespace kx::sim {

std::span<const InstrumentRow> Instruments() {
  static const InstrumentRow rows[] = {
      {"flytec", "Flytec-family instrument: Compeo, Competino, Flytec 50xx/60xx", kFlytecUsage, MakeFlytecSetup},
      {"flymaster", "Flymaster instrument: F1 family, B1 NAV (binary track blocks)", kFlymasterUsage,
       MakeFlymasterSetup},
      {"garmin", "Garmin unit on the serial link: track log, waypoints, uploads", kGarminUsage, MakeGarminSetup},
      {"iqbasic", "IQ Basic / Flytec 6015: track list, IGC tracks, waypoints both ways", kIqBasicUsage,
       MakeIqBasicSetup},
      {"magellan", "Magellan hand-held receiver: track log, waypoints, uploads", kMagellanUsage, MakeMagellanSetup},
      {"digifly", "Digifly Air or Leonardo Pro (--leonardo): memory read as $PDGF sentences", kDigiflyUsage,
       MakeDigiflySetup},
      {"graviter", "Graviter: the whole flight memory as one image, owner name write", kGraviterUsage,
       MakeGraviterSetup},
      {"mlr", "MLR receiver (SP24, Digifly, CPilot, CoMo): $PMLR binary dumps, $GPWPL", kMlrUsage, MakeMlrSetup},
      {"logit", "LogIt logger or Tracklogger (--tracklogger): $PMLR track dump, resume", kLogItUsage,
       MakeLogItSetup},
      {"xctrainer", "XC Trainer or Top Navigator (--topnav): pushes its MXP or TNCM log or waypoints",
       kXcTrainerUsage, MakeXcTrainerSetup},
      {"ascent", "Ascent: status message, numbered list and log blocks at 128000 baud, sector erase", kAscentUsage,
       MakeAscentSetup},
      {"dsx", "DSX flight recorder: flight list, one flight as IGC text, pilot data", kDsxUsage, MakeDsxSetup},
      {"mtk", "MTK / Holux (--holux) data logger: binary log read in chunks, erase", kMtkUsage, MakeMtkSetup},
  };
  return rows;
}

const InstrumentRow* FindInstrument(std::string_view name) {
  for (const InstrumentRow& row : Instruments()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace kx::sim
