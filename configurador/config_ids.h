// Control identifiers of the settings window. The tests drive the window by
// these, as a user would by pointing at the controls.
#pragma once

namespace config {

enum ControlId : int {
  // Header and frame.
  kSuiImageButton1 = 101, kSuiImageButton2, kImage1, kImage2, kImage3, kLabel13, kLbHora,
  kPanel1, kPageControl1, kBtGrava, kBtCancela,
  // Page "Configurações".
  kEdRamal = 201, kHotKey1, kEdPathArquivos, kButton3, kEdPathBd, kBitBtn1, kSpinEdit2,
  kSpinEdit1, kRgDigitalAnalogico /* + 1 */ = 210, kRgTipoGrava = 212, kRgTipoArquivo = 214,
  kCbSampleRate = 216, kCbAdvertencia, kCbRingLongo, kCbRingCurto, kCbIniciaWindows,
  kCbTipoInicio, kCbIniciaHide,
  // Page "Email".
  kCbSendMail = 301, kCbHardDesc, kCbMsgGrava, kCbCadTel, kCbSendGrava, kEdSendTo,
  kEdUserSMTP, kEdSenhaSMTP, kEdServerSMTP, kEdPortaSMTP, kCbAutenticaSeguro, kButton2,
  // Page "Discos".
  kDriver = 401, kButton1, kCbMonitorHD, kSpinEdit3, kChart1, kLbTotalSpace, kLbTotalGiga,
  kLbUsedSpace, kLbUsadoGiga, kLbFreeSpace, kLbFreeGiga,
  // Page "Sistema".
  kCbAvisoSonoro = 501, kCbSenha, kEdSenha, kCbHabDTMF, kCbHabIDVoz, kCbHamCom,
  kCbSempreLigado, kEdTempoMax, kSeAtraso, kSuiImageButton3, kSuiImageButton4,
  kSuiImageButton5,
  // Page "Telefones Monitorados".
  kDBGrid1 = 601, kDBNavigator1,
  // The navigator's buttons: first, prior, next, last, insert, delete, edit,
  // post, cancel.
  kNavFirst = 611, kNavPrior, kNavNext, kNavLast, kNavInsert, kNavDelete, kNavEdit, kNavPost,
  kNavCancel,
  // The spin fields' arrows: the field's id plus this.
  kArrowsOffset = 1000,
};

}  // namespace config
