// The names of the values the programs keep in the settings key (and the two
// they keep in the Run keys), each spelled once. The recorder reads the same
// values by these names.
//
// The registry does not tell names apart by letter case, but the error texts
// show a name as it was asked for: the start-up load asks for four values
// spelled otherwise than their writers (the *AsLoaded names).
#pragma once

namespace settings::names {

// Flags ("-1" ticked, "0" not).
inline constexpr char kAdvertencia[] = "Advertencia";
inline constexpr char kAuthSeguro[] = "AuthSeguro";
inline constexpr char kAviso[] = "aviso";
inline constexpr char kCadTel[] = "CadTel";
inline constexpr char kCadTelAsLoaded[] = "Cadtel";
inline constexpr char kEstadoJanela[] = "EstadoJanela";
inline constexpr char kHabCom[] = "HabCom";
inline constexpr char kHabDTMF[] = "HabDTMF";
inline constexpr char kHabIdVoz[] = "HabIdVoz";
inline constexpr char kHardDesc[] = "HardDesc";
inline constexpr char kHide[] = "hide";
inline constexpr char kHideAsLoaded[] = "Hide";
inline constexpr char kIniWin[] = "iniwin";
inline constexpr char kIniWinAsLoaded[] = "IniWin";
inline constexpr char kIniWin2[] = "iniwin2";
inline constexpr char kMonitorHD[] = "MonitorHD";
inline constexpr char kMsgGrava[] = "MsgGrava";
inline constexpr char kPedeSenha[] = "PedeSenha";
inline constexpr char kRingCurto[] = "RingCurto";
inline constexpr char kRingLongo[] = "RingLongo";
inline constexpr char kSendGrava[] = "SendGrava";
inline constexpr char kSendMail[] = "SendMail";

// Texts.
inline constexpr char kEmpresa[] = "Empresa";
inline constexpr char kNomeRamal[] = "NomeRamal";
inline constexpr char kPathArquivos[] = "PathArquivos";
inline constexpr char kPathBD[] = "PathBD";
inline constexpr char kPathBDAsLoaded[] = "PathBd";
inline constexpr char kPortaSMTP[] = "PortaSMTP";
inline constexpr char kSendTo[] = "SendTo";
inline constexpr char kSenha[] = "Senha";  // scrambled
inline constexpr char kSenhaSMTP[] = "SenhaSMTP";
inline constexpr char kServerSMTP[] = "ServerSMTP";
inline constexpr char kTempoMax[] = "TempoMax";
inline constexpr char kUserSMTP[] = "UserSMTP";

// Numbers.
inline constexpr char kAtraso[] = "Atraso";  // the start-up delay atrasador waits
inline constexpr char kHotKey[] = "HotKey";
inline constexpr char kIdSampleRate[] = "idSampleRate";
inline constexpr char kSampleRate[] = "SampleRate";
inline constexpr char kTempoDeleta[] = "TempoDeleta";
inline constexpr char kTempoSilencio[] = "TempoSilencio";
inline constexpr char kTipoArquivo[] = "TipoArquivo";
inline constexpr char kTipoGrava[] = "TipoGrava";
inline constexpr char kTipoLinha[] = "TipoLinha";
inline constexpr char kValorHD[] = "ValorHD";

// In the Run keys: the launcher started at log-on, and the line monitor.
inline constexpr char kRunLauncher[] = "TALVANE";
inline constexpr char kRunMonitor[] = "vigia";

}  // namespace settings::names
