#!/usr/bin/python3
"""fit_select_expected.py - the RMSF (nm, 9 decimals) of the sample's 712 C-alpha atoms by
MDAnalysis (Debian python3-mdanalysis) with each frame fitted by its C-alpha atoms alone, mass
weighted, onto protein_ref.pdb's coordinates: what kavri rmsf-trajectory --fit-select ca
--select ca computes.
  whole_50_fitca_mass_ca.txt   AlignTraj(select='name CA', weights='mass'), then rms.RMSF of CA
Run beside protein.tpr, protein_ref.pdb and protein_whole_50.xtc (gunzip -k the .gz ones), then
gzip -9 the output."""
import numpy as np, MDAnalysis as mda
from MDAnalysis.analysis import align, rms
u = mda.Universe("protein.tpr", "protein_whole_50.xtc")
ref = mda.Universe("protein.tpr", "protein_ref.pdb")
align.AlignTraj(u, ref, select="name CA", weights="mass", in_memory=True).run()
ca = u.select_atoms("name CA")
np.savetxt("whole_50_fitca_mass_ca.txt", rms.RMSF(ca).run().results.rmsf / 10.0, fmt="%.9f")
