// NTFS geometry and the MFT.
