; Takeuchi function that returns every result with throw to the innermost catch:
; each call that is not a leaf sets up three catches, and every leaf throws.
; (throw has no tag here; every catch of the program would accept the same tag anyway.)
; (ctak 18 12 6) is 7; it runs 3 times and the results are summed.
; Expected result: 21
(define (report result expected)
  (println (string result))
  (println (if (= result expected) "ok" "WRONG")))

(define (ctak x y z) (catch (ctak-aux x y z)))

(define (ctak-aux x y z)
  (if (not (< y x))
      (throw z)
      (ctak-aux (catch (ctak-aux (- x 1) y z))
                (catch (ctak-aux (- y 1) z x))
                (catch (ctak-aux (- z 1) x y)))))

(define (repeat-ctak n)
  (let ((sum 0))
    (dotimes (i n) (setq sum (+ sum (ctak 18 12 6))))
    sum))

(report (repeat-ctak 3) 21)
(exit)
