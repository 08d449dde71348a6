// FAT geometry and cluster chains.
