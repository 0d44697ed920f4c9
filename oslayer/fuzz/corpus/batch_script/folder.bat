@echo off 
:try 
rd "\tmp\x" 
if exist "\tmp\x" goto try
del "unclosed
if exist
goto
