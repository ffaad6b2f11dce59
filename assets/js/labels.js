// Label tables shared by several views, in index order.

export const BAND_LABELS = ['25–76 MHz', '108–136 MHz', '136–174 MHz', '174–350 MHz', '350–400 MHz', '400–470 MHz', '470–580 MHz'];

export const DEMODULATION_LABELS = ['FM', 'AM', 'SSB', 'CW'];

export const POWER_LABELS = ['低功率', '高功率', '超高功率'];
